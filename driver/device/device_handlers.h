// The touch device behind its two sockets: the serial control device (\\.\TpxRs232D)
// and the owner-only admin socket for driver-model requests.
#pragma once

#include <unistd.h>

#include "model_queue.h"
#include "touch_device.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"

namespace tpx::driver {

class ControlDeviceHandler final : public ControlHandler {
 public:
  explicit ControlDeviceHandler(TouchDevice& dev) : dev_(dev) {}
  uint32_t onCreate(const HandleInfo&) override { return dev_.createControlHandle(); }
  void onRequest(const RequestPtr& r) override { dev_.controlRequest(r); }
  void onCleanup(const HandleInfo& h) override { dev_.cleanupHandle(h.id); }

 private:
  TouchDevice& dev_;
};

// Driver-model requests go through the model queue, one at a time with the daemon's own.
class AdminHandler final : public ControlHandler {
 public:
  AdminHandler(TouchDevice& dev, ModelQueue& queue) : dev_(dev), queue_(queue) {}
  // Owner-only, also when the socket's mode was loosened by hand.
  uint32_t onCreate(const HandleInfo& h) override {
    return h.uid == ::geteuid() || h.uid == 0 ? status::kSuccess : status::kAccessDenied;
  }
  void onRequest(const RequestPtr& r) override {
    queue_.post([&dev = dev_, r] {
      const Completion c = dev.adminRequest(r->code(), r->input(), r->outLength());
      r->complete(c.status, c.output);
    });
  }
  void onCleanup(const HandleInfo&) override {}

 private:
  TouchDevice& dev_;
  ModelQueue& queue_;
};

}  // namespace tpx::driver
