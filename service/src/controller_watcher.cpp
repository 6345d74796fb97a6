#include "controller_watcher.h"

#include <vector>

#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::service {
namespace {

constexpr uint8_t kNameRoom = 60;
constexpr int kIdentifyAttempts = 3;

// Hands an event to the driver for controller n: its number, then the handle.
void handOver(ControlClient& device, protocol::TouchFunction function, uint8_t n, const Event& event) {
  std::vector<uint8_t> in{n};
  protocol::appendU32(in, static_cast<uint32_t>(event.handle()));
  uint32_t returned = 0;
  device.ioControl(protocol::touchCode(function), in, {}, returned);
}

}  // namespace

void ControllerWatcher::forgetGoneDriver(ControllerKind kind) {
  auto& handle = driver(kind);
  if (!handle || handle->connected()) return;
  handle.reset();
  if (kind == ControllerKind::Serial)
    serialArmed_.fill(false);
  else
    usbArmed_.fill(false);
}

uint8_t ControllerWatcher::pass() {
  forgetGoneDriver(ControllerKind::Serial);
  forgetGoneDriver(ControllerKind::Usb);
  const uint8_t count = c_.library.existControllers();
  std::array<bool, kSerialNumbers> serialSeen{};
  std::array<bool, kUsbNumbers> usbSeen{};
  for (unsigned i = 1; i <= count; ++i) {
    const std::string name = c_.library.controllerName(static_cast<uint8_t>(i), kNameRoom);
    const auto listed = parseControllerName(name);
    // Other names, and numbers without a flag, are not this service's to arm.
    if (!listed) continue;
    const bool serial = listed->kind == ControllerKind::Serial;
    if (listed->number >= (serial ? kSerialNumbers : kUsbNumbers)) continue;
    const auto n = static_cast<uint8_t>(listed->number);
    bool& seen = serial ? serialSeen[n] : usbSeen[n];
    bool& armed = serial ? serialArmed_[n] : usbArmed_[n];
    seen = true;
    if (!armed) armed = arm(listed->kind, n);
  }
  for (unsigned n = 0; n < kSerialNumbers; ++n) serialArmed_[n] = serialArmed_[n] && serialSeen[n];
  for (unsigned n = 0; n < kUsbNumbers; ++n) usbArmed_[n] = usbArmed_[n] && usbSeen[n];
  return count;
}

bool ControllerWatcher::arm(ControllerKind kind, uint8_t n) {
  auto& handle = driver(kind);
  if (!handle) {
    auto opened = std::make_unique<ControlClient>();
    if (opened->open(controlDeviceName(kind)) == status::kSuccess) handle = std::move(opened);
  }
  c_.library.existDisplays();
  if (!handle) return false;
  ControlClient& device = *handle;
  // The driver's answers are not looked at: a slot that still holds another process's
  // events refuses these, and the controller counts as armed all the same.
  handOver(device, protocol::kSetUpEvent, n, c_.upEvent);
  handOver(device, protocol::kSetDownEvent, n, c_.downEvent);
  if (kind == ControllerKind::Usb) {
    const uint8_t deviceByte = n;
    uint32_t returned = 0;
    device.ioControl(protocol::touchCode(protocol::kResetController), {&deviceByte, 1}, {}, returned);
  }
  restoreReportMode(device, n, c_.trace, c_.player, c_.wait);
  if (kind == ControllerKind::Usb) commandExchange(device, n, "iH1", kIdentifyAttempts, c_.wait);
  return true;
}

}  // namespace tpx::service
