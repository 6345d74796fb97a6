/*
 * Drives a MatchingRun by hand against the fake library and a recording window. start() puts the
 * controllers into report mode 2 and asks for the first display, onWindowCreated() hands over the
 * window, and then ticks or Esc move from display to display until the window is destroyed. The
 * saved report modes come back through restoreReportModes().
 */
#include "matching_run.h"

#include <gtest/gtest.h>

#include "fake_library.h"

namespace tpx::tools {
namespace {

using testing::FakeLibrary;
using testing::FakeMatchingWindow;
using Strings = std::vector<std::string>;

// Two controllers with different modes, 1 and 3, neither of them the 2 that the run sets, so a
// swapped or forgotten restore shows. lib stands before run because members are built in that
// order and run is given lib.
struct Matching {
  Matching(uint8_t displays) {
    lib.setControllers({"RS232_DEVICE0", "RS232_DEVICE1"});
    lib.modes = {{"RS232_DEVICE0", 1}, {"RS232_DEVICE1", 3}};
    lib.setDisplays(displays);
  }
  FakeLibrary lib;
  FakeMatchingWindow window;
  MatchingRun run{lib};
};

TEST(MatchingRun, EachDisplayInTurnThenTheModesComeBack) {
  Matching m(2);
  ASSERT_TRUE(m.run.start());
  EXPECT_EQ(m.lib.modes["RS232_DEVICE0"], 2);
  EXPECT_EQ(m.lib.modes["RS232_DEVICE1"], 2);
  // The library counts displays from 0, currentDisplay() from 1.
  EXPECT_EQ(m.lib.calls().back(), "AskToSetDisplayNumber(0)");
  EXPECT_EQ(m.lib.callsOf("GetControllerName"), (Strings{"GetControllerName(1,20)", "GetControllerName(2,20)"}));
  m.run.onWindowCreated(m.window);
  EXPECT_TRUE(m.window.timerRunning);

  // One answer is used per tick: the first tick finds no touch and stays on display 1, the second
  // moves on.
  m.lib.touched = {false, true};
  m.run.onTick();
  EXPECT_EQ(m.run.currentDisplay(), 1);
  m.run.onTick();
  EXPECT_EQ(m.run.currentDisplay(), 2);
  EXPECT_EQ(m.lib.calls().back(), "AskToSetDisplayNumber(1)");
  EXPECT_EQ(m.window.shown, std::vector<uint8_t>{2});
  EXPECT_TRUE(m.window.timerRunning);

  m.lib.touched = {true};
  m.run.onTick();
  EXPECT_TRUE(m.window.destroyed);
  EXPECT_FALSE(m.window.timerRunning);
  m.run.restoreReportModes();
  m.run.restoreReportModes();
  EXPECT_EQ(m.lib.modes["RS232_DEVICE0"], 1);
  EXPECT_EQ(m.lib.modes["RS232_DEVICE1"], 3);
  // Two calls from start() and two from the first restore; the second restore adds none.
  EXPECT_EQ(m.lib.callsOf("SetReportMode").size(), 4u);
}

TEST(MatchingRun, EscMovesOnWithoutMatchingAndEndsOnTheLastDisplay) {
  Matching m(2);
  ASSERT_TRUE(m.run.start());
  m.run.onWindowCreated(m.window);
  m.run.onEscape();
  EXPECT_EQ(m.run.currentDisplay(), 2);
  EXPECT_TRUE(m.lib.callsOf("QueryDisplayBeTouched").empty());
  EXPECT_FALSE(m.window.destroyed);
  m.run.onEscape();
  EXPECT_TRUE(m.window.destroyed);
}

TEST(MatchingRun, OneDisplayOneTouchEnds) {
  Matching m(1);
  ASSERT_TRUE(m.run.start());
  m.run.onWindowCreated(m.window);
  m.lib.touched = {true};
  m.run.onTick();
  EXPECT_TRUE(m.window.destroyed);
  EXPECT_TRUE(m.window.shown.empty());
}

// The test never calls restoreReportModes(), so start() itself must leave the modes as they were
// when it returns false.
TEST(MatchingRun, NoDisplayEndsAtOnceWithTheModesBack) {
  Matching m(0);
  EXPECT_FALSE(m.run.start());
  EXPECT_EQ(m.lib.modes["RS232_DEVICE0"], 1);
  EXPECT_EQ(m.lib.modes["RS232_DEVICE1"], 3);
  EXPECT_TRUE(m.lib.callsOf("AskToSetDisplayNumber").empty());
}

// start() still succeeds, and the restore must not touch a controller whose mode was never
// changed.
TEST(MatchingRun, AControllerThatCannotBeOpenedIsSkipped) {
  Matching m(1);
  m.lib.openFails = true;
  ASSERT_TRUE(m.run.start());
  EXPECT_TRUE(m.lib.callsOf("SetReportMode").empty());
  m.run.restoreReportModes();
  EXPECT_TRUE(m.lib.callsOf("SetReportMode").empty());
}

}  // namespace
}  // namespace tpx::tools
