/*
 * Saves each controller's report mode, switches it to drawing mode, then steps through the
 * displays until the count is passed. A touch found on a timer tick and Esc both go through the
 * same advance step, which arms the next display. The window must be handed over before any step
 * can happen, and the modes come back only when the caller restores them.
 */
#include "matching_run.h"

namespace tpx::tools {

namespace {
constexpr uint8_t kNameBuffer = 20;
}

bool MatchingRun::start() {
  const uint8_t controllers = lib_.existControllers();
  // With 255 controllers, ++n wraps to 0, which still passes n <= 255; the zero test ends the
  // loop.
  for (uint8_t n = 1; n <= controllers && n != 0; ++n) {
    std::string name = lib_.controllerName(n, kNameBuffer);
    const int32_t handle = lib_.openController(name);
    if (handle == kNoHandle) continue;
    saved_.push_back({std::move(name), lib_.reportMode(handle)});
    lib_.setReportMode(handle, kDrawingMode);
    lib_.closeController(handle);
  }
  current_ = 1;
  count_ = lib_.existDisplays();
  if (count_ == 0) {
    restoreReportModes();
    return false;
  }
  lib_.askToSetDisplayNumber(0);
  return true;
}

void MatchingRun::onWindowCreated(MatchingWindow& window) {
  window_ = &window;
  window_->startTimer(kMatchingPeriodMs);
}

void MatchingRun::onTick() {
  if (!ended_ && lib_.queryDisplayBeTouched()) advance();
}

void MatchingRun::advance() {
  if (ended_ || window_ == nullptr) return;
  ++current_;
  if (current_ > count_) {
    ended_ = true;
    window_->stopTimer();
    window_->destroy();
    return;
  }
  window_->stopTimer();
  // The library counts displays from 0, so display 2 is armed as 1.
  lib_.askToSetDisplayNumber(static_cast<uint8_t>(current_ - 1));
  window_->showDisplay(current_);
  window_->startTimer(kMatchingPeriodMs);
}

void MatchingRun::restoreReportModes() {
  for (const Saved& s : saved_) {
    const int32_t handle = lib_.openController(s.name);
    if (handle == kNoHandle) continue;
    lib_.setReportMode(handle, s.mode);
    lib_.closeController(handle);
  }
  // Emptying the list makes a second call do nothing.
  saved_.clear();
}

}  // namespace tpx::tools
