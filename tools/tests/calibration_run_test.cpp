/*
 * Drives the three-point and linearity runs by hand against a fake library, a fake screen, a
 * recording player and a manual clock. Each fixture reports its window as created, then a test
 * scripts what the library will answer, calls the tick, key or button handlers, and compares the
 * recorded calls, drawings and alerts. The scripted answers must be in place before the tick that
 * uses them. Library calls are compared as text, with the handle 100 as their first argument.
 */
#include "calibration_run.h"

#include <gtest/gtest.h>

#include "fake_library.h"
#include "tpx/testing/manual_clock.h"

namespace tpx::tools {
namespace {

using testing::FakeLibrary;
using testing::FakeScreen;
using tpx::testing::RecordingPlayer;
using Strings = std::vector<std::string>;
using Drawn = FakeScreen::Drawn;

// Puts target 0 at (128, 128), since 4096 - 3968 = 128.
const BasePoint kBase{3968, 128};

// A base class of both fixtures, so the fakes are built before the run that works with them and
// outlive it.
struct Bench {
  FakeLibrary lib;
  FakeScreen screen;
  RecordingPlayer player;
  tpx::testing::ManualClock clock;
  RunContext context() { return {lib, screen, player, clock}; }
  size_t alerts(sound::Alert kind) {
    size_t n = 0;
    // Each entry adds 1 only if it is an alert of the wanted kind.
    for (const auto& p : player.played()) n += p.kind == RecordingPlayer::Played::Alert && p.alert == kind;
    return n;
  }
};

// The saved mode defaults to drawing mode, for which the run makes no restoring call at the end; a
// test of the restoring passes another mode.
struct ThreePoint : Bench {
  explicit ThreePoint(uint8_t savedMode = kDrawingMode)
      : run(context(), RunStart{100, savedMode, 1}, builtInMessages(Tool::Anchora), kBase) {
    run.onWindowCreated();
  }
  // A touch on the current target held for one tick and lifted at the next.
  void touchAndLift(RawPoint p) {
    lib.point = p;
    lib.ready = {1, 1};
    // The first tick finds the pen still down and the second finds it lifted, so it takes two
    // ticks to complete a target.
    lib.penUp = {false, true};
    tick();
    tick();
  }
  // One tick, with the time it paused.
  void tick() {
    // Taking the difference leaves out what earlier ticks slept.
    const auto before = clock.slept();
    run.onTargetTick();
    paused.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.slept() - before).count());
  }
  ThreePointRun run;
  std::vector<long> paused;  // ms, per tick of touchAndLift
};

TEST(ThreePointRun, UntouchedTargetsFlashRedThenWhite) {
  ThreePoint t;
  EXPECT_TRUE(t.screen.running[Timer::Targets]);
  // No touch data is scripted, so each of these ticks counts as untouched and toggles the colour,
  // starting with red.
  for (int i = 0; i < 3; ++i) t.run.onTargetTick();
  const Units target0{128, 128};
  EXPECT_EQ(t.screen.drawn,
            (std::vector<Drawn>{{target0, Colour::Red}, {target0, Colour::White}, {target0, Colour::Red}}));
  EXPECT_TRUE(t.lib.callsOf("IsPenUp").empty());  // asked only while touch data is there
  EXPECT_EQ(t.screen.focuses, 3);
}

TEST(ThreePointRun, ThreeTargetsThenTheConfirmingReleaseSaves) {
  ThreePoint t(1);
  t.touchAndLift({300, 400});
  EXPECT_EQ(t.run.pointIndex(), 1);
  // Only target 1 appears because target 0 is armed by the start-up code, which this fixture
  // bypasses.
  EXPECT_EQ(t.lib.callsOf("SetCalibrationPoint"), Strings{"SetCalibrationPoint(100,1)"});
  EXPECT_EQ(t.alerts(sound::Alert::Default), 1u);      // the first tick with touch data
  EXPECT_EQ(t.alerts(sound::Alert::Information), 1u);  // the lift
  EXPECT_EQ(t.screen.drawn.back(), (Drawn{{128, 128}, Colour::Yellow}));
  t.run.onLeftButtonUp();  // state 1: ignored
  EXPECT_FALSE(t.screen.destroyed);

  t.touchAndLift({3700, 3600});
  t.touchAndLift({3750, 380});
  EXPECT_EQ(t.run.state(), ScreenState::Confirming);
  EXPECT_FALSE(t.screen.running[Timer::Targets]);
  EXPECT_TRUE(t.screen.running[Timer::Countdown]);
  // After the third lift, 255 ends the capture instead of arming another target.
  EXPECT_EQ(t.lib.callsOf("SetCalibrationPoint"),
            (Strings{"SetCalibrationPoint(100,1)", "SetCalibrationPoint(100,2)", "SetCalibrationPoint(100,255)"}));
  EXPECT_EQ(t.screen.repaints, 1);
  // Three touches of two ticks each make six pauses.
  EXPECT_EQ(t.paused, std::vector<long>(6, 10));  // 10 ms on each tick with touch data

  t.run.onLeftButtonUp();
  // The pairs are saved in target order, and only by the release that follows the third lift.
  EXPECT_EQ(t.lib.callsOf("SaveCalibrationData"), Strings{"SaveCalibrationData(100,300,400,3700,3600,3750,380)"});
  EXPECT_TRUE(t.screen.destroyed);
  EXPECT_FALSE(t.screen.running[Timer::Countdown]);
  t.run.onWindowDestroyed();
  // The saved mode 1 differs from drawing mode, so it is given back, and before the handle is
  // closed.
  EXPECT_EQ(t.lib.callsOf("SetReportMode"), Strings{"SetReportMode(100,1)"});
  EXPECT_EQ(t.lib.calls().back(), "CloseController(100)");
}

TEST(ThreePointRun, HoldingPastTwentyTicksRearmsTheTargetAndBeepsAgain) {
  ThreePoint t;
  // 22 ticks with touch data: the pen stays down for 21 and lifts on the last.
  t.lib.ready.assign(22, 1);
  t.lib.penUp.assign(21, false);
  t.lib.penUp.push_back(true);
  t.lib.point = {111, 222};
  for (int i = 0; i < 21; ++i) t.run.onTargetTick();
  // Tick 21 takes the count past kRearmAfter (20), so the same target 0 is armed again and the
  // count returns to 0.
  EXPECT_EQ(t.lib.callsOf("SetCalibrationPoint"), Strings{"SetCalibrationPoint(100,0)"});
  EXPECT_EQ(t.run.holdCount(), 0);
  t.run.onTargetTick();  // lifted: the pair of this last tick is taken
  // The rearming cleared the beep flag, so tick 22 beeps a second time.
  EXPECT_EQ(t.alerts(sound::Alert::Default), 2u);
  EXPECT_EQ(t.run.pointIndex(), 1);
  EXPECT_EQ(t.run.points()[0], (RawPoint{111, 222}));
}

TEST(ThreePointRun, TheCountdownEndsWithoutSaving) {
  ThreePoint t;
  for (RawPoint p : {RawPoint{1, 2}, RawPoint{3, 4}, RawPoint{5, 6}}) t.touchAndLift(p);
  EXPECT_EQ(t.run.texts().back().text, "Timeout Count: 21");
  // The countdown starts at 21, so 20 ticks leave 1 and the window still open; the next tick
  // reaches 0 and ends it.
  for (int i = 0; i < 20; ++i) t.run.onCountdownTick();
  EXPECT_FALSE(t.screen.destroyed);
  EXPECT_EQ(t.run.texts().back().text, "Timeout Count: 1");
  t.run.onCountdownTick();
  EXPECT_EQ(t.run.texts().back().text, "Timeout Count: 0");
  EXPECT_TRUE(t.screen.destroyed);
  // One repaint on entering the confirming state, then one for each of the 21 countdown ticks.
  EXPECT_EQ(t.screen.repaints, 1 + 21);
  t.run.onLeftButtonUp();  // too late
  EXPECT_TRUE(t.lib.callsOf("SaveCalibrationData").empty());
}

TEST(ThreePointRun, EscEndsTheCaptureWithoutSavingAndADrawingModeIsLeftAlone) {
  ThreePoint t;
  t.touchAndLift({300, 400});
  t.run.onEscape();
  EXPECT_EQ(t.lib.calls().back(), "SetCalibrationPoint(100,255)");
  EXPECT_TRUE(t.screen.destroyed);
  t.run.onWindowDestroyed();
  // A repeated end must not close the handle twice.
  t.run.onWindowDestroyed();  // once only
  EXPECT_TRUE(t.lib.callsOf("SetReportMode").empty());
  EXPECT_EQ(t.lib.callsOf("CloseController"), Strings{"CloseController(100)"});
  EXPECT_TRUE(t.lib.callsOf("SaveCalibrationData").empty());
}

TEST(ThreePointRun, AWindowClosedMidCaptureStillEndsTheCapture) {
  ThreePoint t;
  t.touchAndLift({300, 400});
  t.run.onWindowDestroyed();  // closed by a signal or the desktop, not by the run
  const Strings calls = t.lib.calls();
  // The order matters: the capture has to end while the handle is still open.
  const Strings last(calls.end() - 2, calls.end());
  EXPECT_EQ(last, (Strings{"SetCalibrationPoint(100,255)", "CloseController(100)"}));
  EXPECT_TRUE(t.lib.callsOf("SaveCalibrationData").empty());
}

TEST(ThreePointRun, ADriverThatWentAwayEndsTheRun) {
  ThreePoint t;
  t.lib.driverThere = false;
  for (unsigned i = 0; i < kDriverProbeTicks; ++i) t.run.onTargetTick();
  EXPECT_TRUE(t.screen.destroyed);
  EXPECT_FALSE(t.screen.running[Timer::Targets]);
  t.run.onTargetTick();
  // The probe falls on tick 5 and ends the run before drawing, so only four ticks drew; the extra
  // tick after the end adds nothing.
  EXPECT_EQ(t.screen.drawn.size(), kDriverProbeTicks - 1);
}

TEST(ScreenTexts, ColoursAndPlaces) {
  // The same messages serve both tools here, because the colours follow the tool argument and not
  // the texts.
  const Messages m = builtInMessages(Tool::Linear);
  EXPECT_EQ(screenTexts(Tool::Anchora, ScreenState::Capturing, m, 0),
            (std::vector<TextLine>{{m.text[0], Colour::White, -80}, {m.text[1], Colour::Red, 50}}));
  EXPECT_EQ(screenTexts(Tool::Linear, ScreenState::Capturing, m, 0),
            (std::vector<TextLine>{{m.text[0], Colour::White, -80}, {m.text[1], Colour::White, 50}}));
  EXPECT_EQ(screenTexts(Tool::Linear, ScreenState::Confirming, m, 3),
            (std::vector<TextLine>{{m.text[2], Colour::Yellow, -80},
                                   {m.text[3], Colour::Red, 50},
                                   {m.text[4], Colour::Red, 80},
                                   {"Timeout Count: 18", Colour::Cyan, 130}}));
  EXPECT_EQ(screenTexts(Tool::Anchora, ScreenState::Confirming, m, 0)[0].colour, Colour::White);
}

struct Linearity : Bench {
  explicit Linearity(uint8_t count, uint8_t savedMode = kDrawingMode)
      : run(context(), RunStart{100, savedMode, 1}, builtInMessages(Tool::Linear), count) {
    run.onWindowCreated();
  }
  void touchAndLift() {
    // A single tick with touch data and the pen already up completes a point.
    lib.ready = {1};
    lib.penUp = {true};
    run.onTargetTick();
  }
  LinearityRun run;
};

TEST(LinearityRun, FivePointsThenResetRestoreAndStore) {
  Linearity t(5, 3);
  for (int i = 0; i < 5; ++i) {
    t.run.onTargetTick();  // flashing
    EXPECT_EQ(t.screen.drawn.back().position, linearityPoint(static_cast<uint8_t>(i), 5));
    t.touchAndLift();
  }
  // Point 0 is armed at start-up, so the list begins with 1; the closing call with count 0 ends
  // the measurement.
  EXPECT_EQ(t.lib.callsOf("SetCalPoint"),
            (Strings{"SetCalPoint(100,1,60,5)", "SetCalPoint(100,2,60,5)", "SetCalPoint(100,3,60,5)",
                     "SetCalPoint(100,4,60,5)", "SetCalPoint(100,0,0,0)"}));
  // Z, then R: never accepted here (no reply), so 10 tries and the run carries on.
  EXPECT_EQ(t.lib.callsOf("WriteBuffer(100,Z)").size(), 1u);
  EXPECT_EQ(t.lib.callsOf("WriteBuffer(100,R)").size(), 10u);
  EXPECT_EQ(t.lib.callsOf("ReadBuffer(100,3)").size(), 10u);
  // The mode is restored as soon as the measurement ends, before the confirmation, which is why
  // the window's end below adds no second call.
  EXPECT_EQ(t.lib.callsOf("SetReportMode"), Strings{"SetReportMode(100,3)"});
  EXPECT_EQ(t.run.state(), ScreenState::Confirming);
  EXPECT_TRUE(t.screen.running[Timer::Countdown]);
  t.run.onLeftButtonUp();
  EXPECT_EQ(t.lib.callsOf("StoreCalibrationData"), Strings{"StoreCalibrationData(100)"});
  EXPECT_TRUE(t.screen.destroyed);
  t.run.onWindowDestroyed();
  EXPECT_EQ(t.lib.callsOf("SetReportMode").size(), 1u);  // not touched again at the end
  EXPECT_EQ(t.lib.calls().back(), "CloseController(100)");
}

TEST(LinearityRun, AnAcceptedResetStopsTrying) {
  Linearity t(9);
  // The first reply is refused and the second accepted, hence two R writes. The literals are split
  // because a hex escape takes in every hex digit that follows: "\x011" would be read as one
  // escape.
  t.lib.replies = {
      "\x01"
      "1\r",
      "\x01"
      "0\r"};
  t.run.onEscape();
  EXPECT_EQ(t.lib.callsOf("WriteBuffer(100,R)").size(), 2u);
  // Unlike the three-point run, this one sends the saved mode even when it equals the drawing
  // mode.
  EXPECT_EQ(t.lib.callsOf("SetReportMode"), Strings{"SetReportMode(100,2)"});  // also a drawing mode
  EXPECT_EQ(t.lib.callsOf("SetCalPoint"), Strings{"SetCalPoint(100,0,0,0)"});
  EXPECT_TRUE(t.screen.destroyed);
  EXPECT_TRUE(t.lib.callsOf("StoreCalibrationData").empty());
}

TEST(LinearityRun, EscDuringTheCountdownResetsAgainWithoutStoring) {
  Linearity t(5);
  for (int i = 0; i < 5; ++i) t.touchAndLift();
  const size_t resets = t.lib.callsOf("WriteBuffer(100,R)").size();
  t.run.onEscape();
  // Finishing the points has already reset the controller once; Esc repeats the whole round of
  // tries, which doubles the count.
  EXPECT_EQ(t.lib.callsOf("WriteBuffer(100,R)").size(), 2 * resets);
  EXPECT_TRUE(t.lib.callsOf("StoreCalibrationData").empty());
}

TEST(LinearityRun, AWindowClosedMidMeasurementStillRestoresTheController) {
  Linearity t(5, 3);
  t.touchAndLift();
  // No Esc and no final point came before this, so the window's end itself has to stop the
  // measurement, restore mode 3 and close the handle.
  t.run.onWindowDestroyed();  // closed by a signal or the desktop, not by the run
  EXPECT_EQ(t.lib.callsOf("SetReportMode"), Strings{"SetReportMode(100,3)"});
  EXPECT_EQ(t.lib.callsOf("SetCalPoint").back(), "SetCalPoint(100,0,0,0)");
  EXPECT_EQ(t.lib.calls().back(), "CloseController(100)");
  EXPECT_TRUE(t.lib.callsOf("StoreCalibrationData").empty());
}

TEST(LinearityRun, AnUnexpectedReadyValueDrawsNothing) {
  Linearity t(9);
  // A value of 2 counts neither as untouched, which would flash the target, nor as a touch, which
  // would ask about the pen.
  t.lib.ready = {2};
  t.run.onTargetTick();
  EXPECT_TRUE(t.screen.drawn.empty());
  EXPECT_TRUE(t.lib.callsOf("IsPenUp").empty());
}

}  // namespace
}  // namespace tpx::tools
