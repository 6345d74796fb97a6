// The legacy platform's virtual device \\.\TPX232.VXD: the touch device's slot 0 without
// device-number bytes. Each request goes on as one of the serial control device
// (slotZeroInput); the protocol-mode query, which that device does not serve, is answered
// here.
#pragma once

#include <array>

#include "touch_device.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"
#include "virtual_device_input.h"

namespace tpx::driver {

// What IOCTL_TOUCH_GET_PROTOCOL_MODE answers: the serial controller's report protocol.
inline constexpr uint8_t kSerialProtocolMode = 1;

class VirtualDeviceHandler final : public ControlHandler {
 public:
  explicit VirtualDeviceHandler(TouchDevice& dev) : dev_(dev) {}
  uint32_t onCreate(const HandleInfo&) override { return dev_.createControlHandle(); }
  void onRequest(const RequestPtr& r) override {
    if (r->code() == protocol::touchCode(protocol::kGetProtocolMode)) {
      const std::array<uint8_t, 1> mode{kSerialProtocolMode};
      r->complete(r->outLength() < mode.size() ? status::kBufferTooSmall : status::kSuccess, mode);
      return;
    }
    r->setInput(slotZeroInput(r->code(), r->input()));
    dev_.controlRequest(r);
  }
  void onCleanup(const HandleInfo& h) override { dev_.cleanupHandle(h.id); }

 private:
  TouchDevice& dev_;
};

}  // namespace tpx::driver
