// The legacy build of the library: the same operations as the NT build, with the legacy
// transports swapped in. A serial controller is reached through the virtual device (no
// device-number byte), the USB controller through HID feature reports; a controller
// handle is a handle of its own for each open (counted per list entry), not 100 + n.
//
// Threads: mu_ owns the controller list with its entry handles and open counts, the open
// virtual-device connections, the HID device table and the USB device; it is held only to
// read or change them, never across a request (a request holds a reference to its
// connection or HID device instead).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid_access.h"
#include "hid_identifiers.h"
#include "library.h"
#include "tpx/platform/control/system_procedures.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::api::legacy {

class LegacyLibrary final : public Library {
 public:
  LegacyLibrary(Clock& clock, DesktopSettings& desktop, HidAccess& hid, OpenVxDHandleProc openVxDHandle,
                HidIdentifierList ids);

  // The one library of this process in the legacy build.
  static LegacyLibrary& process();

  uint8_t getExistControllers() override;
  int32_t getControllerName(uint8_t index, char* buffer, uint8_t size) override;
  int32_t openController(const char* name) override;
  int32_t closeController(int32_t handle) override;

  int32_t enableRightClick(int32_t handle, uint8_t flag) override;
  int32_t changeComPort(int32_t handle, int32_t port, int32_t baudRate) override;
  uint8_t getReportMode(int32_t handle) override;
  int32_t getReportStatus(int32_t handle) override;
  uint8_t currentComPort(int32_t handle) override;
  int32_t writeBuffer(int32_t handle, const uint8_t* data, int32_t length) override;
  int32_t readBuffer(int32_t handle, uint8_t* buffer, int32_t size) override;
  int32_t setReportMode(int32_t handle, uint8_t mode) override;
  int32_t closeComPort(int32_t handle) override;
  int32_t reopenComPort(int32_t handle) override;
  int32_t setManualRightClick(int32_t arm) override;
  int32_t setManualRightEvent(int32_t event) override;

  int32_t getParameterByte(int32_t handle, ParameterByte which) override;
  int32_t setParameterByte(int32_t handle, ParameterByte which, int32_t value) override;
  uint8_t getTouchSensitivity(int32_t handle) override;
  int32_t setTouchSensitivity(int32_t handle, uint8_t level) override;
  int32_t getRightClickTime(int32_t handle) override;
  int32_t setRightClickTime(int32_t handle, int32_t milliseconds) override;

  int32_t setCalPoint(int32_t handle, uint8_t index, uint8_t count) override;
  int32_t storeCalibrationData(int32_t handle) override;
  int32_t getCalibrationData(int32_t handle, int32_t* point) override;
  int32_t saveCalibrationData(int32_t handle, const int32_t* record, uint8_t size) override;
  int32_t getBasePoint(int32_t handle, int32_t* pair, uint8_t size) override;

  uint8_t getExistDisplays() override;
  uint8_t getDisplayNumber(int32_t) override { return 0; }
  uint8_t getMultiMonitorLayout(int32_t) override { return 0; }
  int32_t askToSetDisplayNumber(uint8_t) override { return 0; }
  int32_t queryDisplayBeTouched() override { return 0; }
  uint8_t askToSetMultiMonitor(uint8_t, uint8_t) override { return 0; }
  uint8_t queryMultiMonitorSetOK() override { return 1; }

  int32_t setSoundType(uint8_t type) override;
  uint8_t getSoundType() override;
  int32_t getDriverVersion(int32_t handle, char* buffer, uint8_t size) override;
  int32_t getDriverPort(int32_t handle, char* buffer, uint8_t size) override;
  int32_t getDriverInterface(int32_t handle) override;
  int32_t releaseAllIrps(int32_t handle) override;
  int32_t setUsbEvent(UsbEvent which, int32_t handle, int32_t event) override;

  // The exports of this build alone.
  uint8_t currentProtocolMode(int32_t handle);
  int32_t setMouseMode(int32_t handle, uint8_t mode);

 protected:
  Answer request(int32_t handle, Function function, std::span<const uint8_t> args, std::span<uint8_t> out) override;
  bool basePointTaken(uint32_t returned, uint8_t answer) override;
  // The USB device's handle or an open handle of the virtual device.
  bool isControllerHandle(int32_t handle) override;

 private:
  struct Entry {
    std::string name;
    int32_t handle = kNoHandle;
    int8_t opens = 0;
  };
  struct HidEntry {
    std::string path;
    uint16_t vendorId = 0, productId = 0;
    std::shared_ptr<HidDevice> device;  // null when it did not open
    int32_t handle = kNoHandle;
  };

  bool isUsb(int32_t handle);
  bool isSerialDevice(int32_t handle);
  // The USB device, when handle is its handle.
  std::shared_ptr<HidDevice> usbDevice(int32_t handle);
  // A HID control request to the USB device of this handle.
  Answer usbRequest(int32_t handle, uint8_t function, std::span<const uint8_t> args, std::span<uint8_t> out,
                    std::span<const int> eventFds = {});
  void rebuildHidTable();
  int32_t newHandle() TPX_REQUIRES(mu_) { return nextHandle_++; }

  HidAccess& hid_;
  OpenVxDHandleProc openVxDHandle_;
  HidIdentifierList ids_;

  Mutex mu_;
  std::vector<Entry> entries_ TPX_GUARDED_BY(mu_);
  std::map<int32_t, std::shared_ptr<ControlClient>> vxd_ TPX_GUARDED_BY(mu_);
  std::vector<HidEntry> hidTable_ TPX_GUARDED_BY(mu_);
  std::optional<size_t> usb_ TPX_GUARDED_BY(mu_);  // the USB device's place in hidTable_
  int32_t serialHandle_ TPX_GUARDED_BY(mu_) = kNoHandle;
  int32_t nextHandle_ TPX_GUARDED_BY(mu_) = 1;
};

}  // namespace tpx::api::legacy
