// What the device's life reaches of the touch device's ports: it closes them all (stop,
// removal), empties the slots' response queues (query remove), and has a control request
// that its queue let through carried out. The touch device implements it.
#pragma once

#include "slot_access.h"
#include "tpx/platform/control/control_device.h"

namespace tpx::driver {

class DevicePorts {
 public:
  virtual void closeAllPorts() = 0;
  virtual void dropResponses() = 0;
  // Carries out the request's control code; the caller completes the request.
  virtual Completion carryOut(ControlRequest& request) = 0;

 protected:
  ~DevicePorts() = default;
};

}  // namespace tpx::driver
