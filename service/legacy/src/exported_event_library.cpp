/*
 * Forwards the event program's controller calls to the C exports of tpxapi.h, turning strings and
 * spans into the pointers and 32-bit lengths they take. The serial controller's events go another
 * way: as ring-0 handles, in two control requests to the virtual device. Neither class keeps
 * state, so the caller owns a controller handle from openController until closeController.
 */
#include "exported_event_library.h"

#include <array>

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"
#include "tpxapi.h"

namespace tpx::eventhost {

uint8_t ExportedEventLibrary::existControllers() { return GetExistControllers(); }

std::string ExportedEventLibrary::controllerName(uint8_t n) {
  std::array<char, kNameBufferSize> name{};
  GetControllerName(n, name.data(), kNameBufferSize);
  // Ends the string inside the array even when a name fills it completely; the array starts
  // zeroed, so an export that writes nothing yields an empty name.
  name.back() = '\0';
  return name.data();
}

int32_t ExportedEventLibrary::openController(const std::string& name) { return OpenController(name.c_str()); }
void ExportedEventLibrary::closeController(int32_t handle) { CloseController(handle); }
uint8_t ExportedEventLibrary::reportMode(int32_t handle) { return GetReportMode(handle); }
void ExportedEventLibrary::setReportMode(int32_t handle, uint8_t mode) { SetReportMode(handle, mode); }

void ExportedEventLibrary::setUsbEvent(int32_t handle, UsbEvent which, int32_t event) {
  switch (which) {
    case UsbEvent::Down: Set_DownSoud_Event(handle, event); break;
    case UsbEvent::Up: Set_UpSoud_Event(handle, event); break;
    case UsbEvent::Wakeup: Set_Wakeup_Event(handle, event); break;
  }
}

void ExportedEventLibrary::releaseAllIrps(int32_t handle) { Release_All_IRPs(handle); }
void ExportedEventLibrary::flushReadBuffer(int32_t handle) { FlushReadBuffer(handle); }
void ExportedEventLibrary::writeBuffer(int32_t handle, std::span<const uint8_t> bytes) {
  WriteBuffer(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
}
int32_t ExportedEventLibrary::readBuffer(int32_t handle, std::span<uint8_t> buffer) {
  return ReadBuffer(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
}

bool VirtualSerialEventDevice::setEvents(uint32_t upHandle, uint32_t downHandle) {
  ControlClient device;
  device.setHasDeviceByte(false);
  if (device.open(protocol::kLegacySerialDevice) != status::kSuccess) return false;
  bool taken = true;
  for (const auto& [function, handle] :
       {std::pair{protocol::kSetUpEvent, upHandle}, {protocol::kSetDownEvent, downHandle}}) {
    std::array<uint8_t, 4> in{};
    // The request's input is the handle alone, low byte first: 0x12345678 goes out as 78 56 34 12.
    protocol::writeU32(in, 0, handle);
    std::array<uint8_t, 1> out{};
    uint32_t returned = 0;
    // The request stands before "&& taken" so that the down event is still sent when the up event
    // was refused; the result is true when both were taken.
    taken = device.ioControl(protocol::touchCode(function), in, out, returned) && taken;
  }
  return taken;
}

}  // namespace tpx::eventhost
