// A run of a calibration tool once its window is up: the two timers, the confirming left
// button release, Esc and the window's end. The window calls these; they call the library,
// the window (CalibrationScreen) and the sounds.
#pragma once

#include <cstdint>
#include <vector>

#include "run_common.h"

namespace tpx::tools {

// What a run starts from: the controller opened, its report mode saved and set to drawing.
struct RunStart {
  int32_t handle = kNoHandle;
  uint8_t savedReportMode = kDrawingMode;
  uint8_t displayIndex = 1;
};

struct RunContext {
  TouchLibrary& lib;
  CalibrationScreen& screen;
  sound::Player& sounds;  // the default beep and the asterisk (information) sound
  Clock& clock;           // the controller's waits and the pause on each touched tick
};

class CalibrationRun {
 public:
  CalibrationRun(Tool tool, RunContext context, RunStart start, Messages messages);
  virtual ~CalibrationRun() = default;

  // The target timer, every 200 ms while targets are captured.
  virtual void onTargetTick() = 0;
  // The countdown timer, every 500 ms while the confirming touch is awaited: 21 down to 0,
  // then the end.
  void onCountdownTick();
  // In the confirming state: saves what was measured and ends the run.
  void onLeftButtonUp();
  virtual void onEscape() = 0;
  // The window has gone (whatever ended it): the run's last steps.
  virtual void onWindowDestroyed() = 0;

  // The window's first timer, started when it is made.
  void onWindowCreated() { context_.screen.startTimer(Timer::Targets, kTargetPeriodMs); }

  std::vector<TextLine> texts() const { return screenTexts(tool_, state_, messages_, timeoutCount_); }
  const Messages& messages() const { return messages_; }
  uint8_t displayIndex() const { return start_.displayIndex; }
  ScreenState state() const { return state_; }
  int timeoutCount() const { return timeoutCount_; }
  uint8_t holdCount() const { return hold_.count(); }

 protected:
  // The confirming state: countdown from 21, a left button release confirms.
  void enterConfirming();
  // A tick without touch data: flash the target; every few such ticks make sure the
  // driver is still there, and end the window when it has gone.
  void idleTick(Units target);
  bool ended() const { return ended_; }
  void end() {
    ended_ = true;
    context_.screen.destroy();
  }

  RunContext context_;
  RunStart start_;
  TargetHold hold_;

 private:
  // Hands what was measured to the library for keeps.
  virtual void save() = 0;

  Tool tool_;
  Messages messages_;
  ScreenState state_ = ScreenState::Capturing;
  int timeoutCount_ = 0;
  unsigned idleTicks_ = 0;
  bool ended_ = false;
};

// Anchora: three targets, their raw points saved as the controller's calibration.
class ThreePointRun final : public CalibrationRun {
 public:
  ThreePointRun(RunContext context, RunStart start, Messages messages, BasePoint base);
  void onTargetTick() override;
  void onEscape() override;
  void onWindowDestroyed() override;

  uint8_t pointIndex() const { return pointIndex_; }
  const CalibrationRecord& points() const { return points_; }

 private:
  void save() override;
  BasePoint base_;
  uint8_t pointIndex_ = 0;
  CalibrationRecord points_{};
};

// Linear: 5 or 9 points measured by the library and stored into the controller.
class LinearityRun final : public CalibrationRun {
 public:
  LinearityRun(RunContext context, RunStart start, Messages messages, uint8_t pointCount);
  void onTargetTick() override;
  void onEscape() override;
  void onWindowDestroyed() override;

  uint8_t pointIndex() const { return pointIndex_; }

 private:
  void save() override;
  void finishMeasurement();
  void restoreController();

  uint8_t pointCount_;
  uint8_t pointIndex_ = 0;
};

}  // namespace tpx::tools
