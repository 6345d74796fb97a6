// The calls of the legacy API library that the legacy event program makes, as one
// interface: its logic is tested on a fake, the program passes the library's exports
// (exported_event_library.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tpx::eventhost {

inline constexpr int32_t kNoController = -1;  // what OpenController gives when it cannot open
// The room the program gives GetControllerName.
inline constexpr uint8_t kNameBufferSize = 60;

enum class UsbEvent { Down, Up, Wakeup };

class EventLibrary {
 public:
  virtual ~EventLibrary() = default;
  virtual uint8_t existControllers() = 0;
  // The n-th controller's name (n from 1), read into kNameBufferSize bytes.
  virtual std::string controllerName(uint8_t n) = 0;
  virtual int32_t openController(const std::string& name) = 0;
  virtual void closeController(int32_t handle) = 0;
  virtual uint8_t reportMode(int32_t handle) = 0;
  virtual void setReportMode(int32_t handle, uint8_t mode) = 0;
  // Set_DownSoud_Event, Set_UpSoud_Event, Set_Wakeup_Event.
  virtual void setUsbEvent(int32_t handle, UsbEvent which, int32_t event) = 0;
  virtual void releaseAllIrps(int32_t handle) = 0;
  virtual void flushReadBuffer(int32_t handle) = 0;
  virtual void writeBuffer(int32_t handle, std::span<const uint8_t> bytes) = 0;
  // ReadBuffer's result: the number of bytes read.
  virtual int32_t readBuffer(int32_t handle, std::span<uint8_t> buffer) = 0;
};

// The serial controller's own device (the virtual device): hands it the ring-0 handles of
// the up and down events with the two direct control codes. True when both were taken.
class SerialEventDevice {
 public:
  virtual ~SerialEventDevice() = default;
  virtual bool setEvents(uint32_t upHandle, uint32_t downHandle) = 0;
};

}  // namespace tpx::eventhost
