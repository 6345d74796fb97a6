// The event program's library calls on the legacy library's exports, and the serial
// controller's events through the virtual device.
#pragma once

#include "event_library.h"

namespace tpx::eventhost {

class ExportedEventLibrary final : public EventLibrary {
 public:
  uint8_t existControllers() override;
  std::string controllerName(uint8_t n) override;
  int32_t openController(const std::string& name) override;
  void closeController(int32_t handle) override;
  uint8_t reportMode(int32_t handle) override;
  void setReportMode(int32_t handle, uint8_t mode) override;
  void setUsbEvent(int32_t handle, UsbEvent which, int32_t event) override;
  void releaseAllIrps(int32_t handle) override;
  void flushReadBuffer(int32_t handle) override;
  void writeBuffer(int32_t handle, std::span<const uint8_t> bytes) override;
  int32_t readBuffer(int32_t handle, std::span<uint8_t> buffer) override;
};

// Opens the virtual device for each hand-over and closes it after: the driver keeps the
// events for this process, not for the handle.
class VirtualSerialEventDevice final : public SerialEventDevice {
 public:
  bool setEvents(uint32_t upHandle, uint32_t downHandle) override;
};

}  // namespace tpx::eventhost
