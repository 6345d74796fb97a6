/*
 * Drives a calibration from its first target to the closing of the controller, going from
 * capturing to confirming and then to the end. In each kind of run onTargetTick polls the library,
 * flashes the target while there is no touch, follows a touch until pen-up and then takes the next
 * point. After the last point a countdown waits for the left button's release, which saves; a
 * countdown that runs out, Esc or a lost driver ends the run without saving. onWindowDestroyed
 * comes last, since it closes the handle the other steps use.
 */
#include "calibration_run.h"

#include "controller_frames.h"

namespace tpx::tools {

CalibrationRun::CalibrationRun(Tool tool, RunContext context, RunStart start, Messages messages)
    : context_(std::move(context)), start_(start), tool_(tool), messages_(std::move(messages)) {}

void CalibrationRun::onCountdownTick() {
  if (ended_) return;
  if (!context_.lib.driverPresent(start_.handle)) {
    context_.screen.stopTimer(Timer::Countdown);
    end();
    return;
  }
  ++timeoutCount_;
  context_.screen.repaintAll();
  if (timeoutCount_ >= kCountdownTicks) {
    context_.screen.stopTimer(Timer::Countdown);
    end();
  }
}

void CalibrationRun::enterConfirming() {
  // State and count are set before the repaint because texts() is built from both.
  state_ = ScreenState::Confirming;
  timeoutCount_ = 0;
  context_.screen.repaintAll();
  context_.screen.startTimer(Timer::Countdown, kCountdownPeriodMs);
}

void CalibrationRun::idleTick(Units target) {
  // Idle ticks are counted over the whole run, not per target, and the driver is asked only on
  // each kDriverProbeTicks-th one.
  if (++idleTicks_ % kDriverProbeTicks == 0 && !context_.lib.driverPresent(start_.handle)) {
    context_.screen.stopTimer(Timer::Targets);
    end();
    return;
  }
  context_.screen.drawTarget(target, hold_.flash());
}

void CalibrationRun::onLeftButtonUp() {
  if (ended() || state_ != ScreenState::Confirming) return;
  context_.screen.stopTimer(Timer::Countdown);
  // Saving needs the open handle, so it comes before the window is destroyed.
  save();
  context_.sounds.alert(sound::Alert::Default);
  end();
}

// Three points.

ThreePointRun::ThreePointRun(RunContext context, RunStart start, Messages messages, BasePoint base)
    : CalibrationRun(Tool::Anchora, std::move(context), start, std::move(messages)), base_(base) {}

void ThreePointRun::onTargetTick() {
  if (ended() || pointIndex_ >= kThreePointTargets) return;
  auto& lib = context_.lib;
  const int32_t handle = start_.handle;
  context_.screen.focus();
  const Units target = threePointTarget(pointIndex_, base_);
  RawPoint pair;
  if (!lib.calibrationData(handle, pair)) {
    idleTick(target);
    return;
  }
  context_.screen.drawTarget(target, Colour::Yellow);
  if (hold_.held(context_.sounds, context_.clock)) lib.setCalibrationPoint(handle, pointIndex_);
  if (!lib.isPenUp(handle)) return;
  // The pair was read in this same tick, so the point kept is the reading at which pen-up was
  // seen; earlier readings of the touch are dropped.
  points_[pointIndex_] = pair;
  context_.sounds.alert(sound::Alert::Information);
  ++pointIndex_;
  // Lifting from the first target makes the index 1 and selects point 1; after the last, the index
  // equals the target count and the guard at the top rejects further ticks.
  if (pointIndex_ < kThreePointTargets) {
    lib.setCalibrationPoint(handle, pointIndex_);
    hold_.rearmed();
    return;
  }
  context_.screen.stopTimer(Timer::Targets);
  lib.setCalibrationPoint(handle, kEndCapture);
  enterConfirming();
}

void ThreePointRun::save() { context_.lib.saveCalibrationData(start_.handle, points_); }

void ThreePointRun::onEscape() {
  if (ended()) return;
  context_.lib.setCalibrationPoint(start_.handle, kEndCapture);
  end();
}

void ThreePointRun::onWindowDestroyed() {
  if (start_.handle == kNoHandle) return;
  // A window that went another way than the run's own end (a signal, the desktop going)
  // still ends the capture: left on, the driver would take every touch as a point.
  if (!ended() && state() == ScreenState::Capturing) context_.lib.setCalibrationPoint(start_.handle, kEndCapture);
  // The run started in drawing mode, so only a different saved mode has to be set back.
  if (start_.savedReportMode != kDrawingMode) context_.lib.setReportMode(start_.handle, start_.savedReportMode);
  context_.lib.closeController(start_.handle);
  // A second call now returns at once instead of closing the handle twice.
  start_.handle = kNoHandle;
}

// Linearity.

LinearityRun::LinearityRun(RunContext context, RunStart start, Messages messages, uint8_t pointCount)
    : CalibrationRun(Tool::Linear, std::move(context), start, std::move(messages)), pointCount_(pointCount) {}

void LinearityRun::onTargetTick() {
  if (ended() || pointIndex_ >= pointCount_) return;
  auto& lib = context_.lib;
  const int32_t handle = start_.handle;
  context_.screen.focus();
  const Units target = linearityPoint(pointIndex_, pointCount_);
  // Filled by the library but not used here: save() has the library store the calibration data.
  RawPoint sample;
  const int32_t ready = lib.calCurrentPointReady(handle, sample);
  if (ready == 0) {
    idleTick(target);
    return;
  }
  // Only 1 counts as a touch; any other non-zero answer leaves the tick without drawing or
  // advancing.
  if (ready != 1) return;
  context_.screen.drawTarget(target, Colour::Yellow);
  if (hold_.held(context_.sounds, context_.clock)) lib.setCalPoint(handle, pointIndex_, kPointValue, pointCount_);
  if (!lib.isPenUp(handle)) return;
  context_.sounds.alert(sound::Alert::Information);
  ++pointIndex_;
  if (pointIndex_ < pointCount_) {
    lib.setCalPoint(handle, pointIndex_, kPointValue, pointCount_);
    hold_.rearmed();
    return;
  }
  finishMeasurement();
}

void LinearityRun::finishMeasurement() {
  context_.screen.stopTimer(Timer::Targets);
  sendWakeFrame(context_.lib, start_.handle, context_.clock);
  // The controller is restored before confirming starts, which is why onWindowDestroyed restores
  // only while still capturing.
  restoreController();
  enterConfirming();
}

// Resets the controller, gives it back its report mode and ends the linearity run.
void LinearityRun::restoreController() {
  // The result is ignored, so the report mode is set back even when the controller never answers;
  // ten tries of 500 ms can take about 5 seconds.
  resetController(context_.lib, start_.handle, context_.clock);
  context_.lib.setReportMode(start_.handle, start_.savedReportMode);
  context_.lib.setCalPoint(start_.handle, 0, 0, 0);
}

void LinearityRun::save() { context_.lib.storeCalibrationData(start_.handle); }

void LinearityRun::onEscape() {
  if (ended()) return;
  restoreController();
  end();
}

void LinearityRun::onWindowDestroyed() {
  if (start_.handle == kNoHandle) return;
  // As for the three points: a measurement the run did not end itself is ended here.
  if (!ended() && state() == ScreenState::Capturing) restoreController();
  context_.lib.closeController(start_.handle);
  start_.handle = kNoHandle;
}

}  // namespace tpx::tools
