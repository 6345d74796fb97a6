// Keeps every listed controller armed for the touch sounds: each pass reads the controller
// list, arms the controllers newly listed (their driver gets the down and up events and the
// display areas, and the controller its report-mode command) and forgets those that have
// left the list, so they are armed again when they return. The watcher keeps a handle of
// each driver it armed controllers on; when that driver has gone (ended, restarted), its
// controllers are forgotten too and armed again on the driver that is there now. Runs on
// the watcher thread; its flags and handles are that thread's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "controller_commands.h"
#include "tpx/api/touch_library.h"
#include "tpx/platform/events/event.h"

namespace tpx::service {

class ControllerWatcher {
 public:
  struct Context {
    api::TouchLibrary& library;
    const Tracer& trace;
    sound::Player& player;
    const Event& downEvent;
    const Event& upEvent;
    ReplyWait wait;
  };
  explicit ControllerWatcher(Context context) : c_(context) {}

  // One pass; gives the number of listed controllers.
  uint8_t pass();

  bool armed(ControllerKind kind, unsigned n) const {
    return kind == ControllerKind::Serial ? n < kSerialNumbers && serialArmed_[n] : n < kUsbNumbers && usbArmed_[n];
  }

 private:
  // Arms the controller on its driver's kept handle, opened first when there is none;
  // false when the device did not open.
  bool arm(ControllerKind kind, uint8_t n);
  // Forgets the controllers of a kind and its handle when its driver has gone.
  void forgetGoneDriver(ControllerKind kind);
  std::unique_ptr<ControlClient>& driver(ControllerKind kind) {
    return drivers_[kind == ControllerKind::Serial ? 0 : 1];
  }

  Context c_;
  std::array<std::unique_ptr<ControlClient>, 2> drivers_;  // serial, USB
  std::array<bool, kSerialNumbers> serialArmed_{};
  std::array<bool, kUsbNumbers> usbArmed_{};
};

}  // namespace tpx::service
