// Pieces both calibration tools share: finding the controller, choosing the display, the
// flashing and holding of a target, and the countdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "screen.h"
#include "tools_api.h"
#include "tpx/platform/events/clock.h"

namespace tpx::tools {

// The 1-based index of the first controller whose name (read into a buffer of bufferSize
// bytes) equals `name` byte for byte; nothing when none does.
std::optional<uint8_t> findController(TouchLibrary& lib, const std::string& name, uint8_t bufferSize);

// The display a controller calibrates on: its display number + 1, or display 1 when there
// are fewer displays. Nothing when the library gave the failure number 254.
std::optional<uint8_t> calibrationDisplay(TouchLibrary& lib, int32_t handle);

// A target being touched: flashing while untouched, the first beep of a touch, and the
// count of ticks it has been held since it was armed.
class TargetHold {
 public:
  // Ticks with touch data after which the target is armed afresh.
  static constexpr uint8_t kRearmAfter = 20;
  static constexpr int kTouchedPauseMs = 10;

  // A tick without touch data: the flash colour to draw (red first).
  Colour flash() {
    flashOn_ = !flashOn_;
    return flashOn_ ? Colour::Red : Colour::White;
  }
  // A tick with touch data: the first beep since arming, the pause, the count. True when
  // the target must be armed afresh (the count has passed kRearmAfter; it starts again).
  bool held(sound::Player& sounds, Clock& clock) {
    if (!beeped_) {
      sounds.alert(sound::Alert::Default);
      beeped_ = true;
    }
    clock.sleepFor(std::chrono::milliseconds(kTouchedPauseMs));
    if (++count_ > kRearmAfter) {
      rearmed();
      return true;
    }
    return false;
  }
  // The target was armed (again): count and beep start over.
  void rearmed() {
    count_ = 0;
    beeped_ = false;
  }
  uint8_t count() const { return count_; }

 private:
  uint8_t count_ = 0;
  bool beeped_ = false;
  bool flashOn_ = false;
};

// How often, in ticks without touch data, the tools make sure the driver is still there.
inline constexpr unsigned kDriverProbeTicks = 5;

}  // namespace tpx::tools
