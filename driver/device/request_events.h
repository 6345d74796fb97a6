// A control request's fds, and the process that opened its handle, as the event source of
// the control handlers.
#pragma once

#include "slot_access.h"
#include "tpx/platform/control/control_device.h"

namespace tpx::driver {

class RequestEvents final : public EventSource {
 public:
  explicit RequestEvents(ControlRequest& r) : r_(r) {}
  UniqueFd takeEventFd(size_t index) override { return r_.takeFd(index); }
  pid_t requesterPid() const override { return r_.handle().pid; }

 private:
  ControlRequest& r_;
};

}  // namespace tpx::driver
