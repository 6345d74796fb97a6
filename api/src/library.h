// The library's state and operations behind the C surface. One Library per process in use
// (Library::process()); tests make their own with a virtual clock and their own desktop.
//
// Threads: every member may be called from several threads at once.
//  - stateMu_ owns the controller list, the two shared control-device handles and their
//    open counts; it is held only to read or change them (and while a device is
//    connected in OpenController), never across a request.
//  - A request takes a reference to its device handle under stateMu_ and is then sent
//    without it; the platform client serialises the requests of one handle, so a request
//    and its reply never interleave with another thread's, and a handle closed meanwhile
//    lives on until the request in flight has its reply.
//  - A command exchange (frames, waits, replies) holds the exchange lock of its controller
//    from its first frame to its last reply, so two threads never mix their frames and
//    replies in the driver's reply buffer of one controller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "controller_list.h"
#include "exchange.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/platform/clock.h"

namespace tpx {
class ControlClient;
}

namespace tpx::api {

// A desktop's own double-click setting, kept in step with the user store where it exists.
class DesktopSettings {
 public:
  virtual void applyDoubleClickTime(int milliseconds) = 0;
  virtual void applyDoubleClickArea(int width, int height) = 0;

 protected:
  ~DesktopSettings() = default;
};
// The running desktop's settings (GNOME's through gsettings; nothing elsewhere).
DesktopSettings& sessionDesktopSettings();

// The control device of each kind, by the name programs open.
const char* deviceName(DeviceKind kind);

class Library {
 public:
  Library(Clock& clock, DesktopSettings& desktop);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The one library of this process: real time, the session's desktop.
  static Library& process();

  // Controllers and handles.
  uint8_t getExistControllers();
  int32_t getControllerName(uint8_t index, char* buffer, uint8_t size);
  int32_t openController(const char* name);
  int32_t closeController(int32_t handle);

  // Driver settings and queries.
  int32_t disableTouchReport(int32_t handle, uint8_t flag);
  int32_t setRotation(int32_t handle, uint8_t rotation);
  int32_t enableDownSound(int32_t handle, int32_t enable);
  int32_t enableUpSound(int32_t handle, int32_t enable);
  int32_t enableRightClick(int32_t handle, uint8_t flag);
  int32_t enableDoubleClick(int32_t handle, int32_t enable);
  int32_t changeComPort(int32_t handle, int32_t port, int32_t baudRate);
  uint8_t getRotation(int32_t handle);
  uint8_t getReportMode(int32_t handle);
  int32_t getReportStatus(int32_t handle);
  int32_t getDownSoundStatus(int32_t handle);
  int32_t getUpSoundStatus(int32_t handle);
  int32_t getRightClickEnabled(int32_t handle);
  int32_t getDoubleClickEnabled(int32_t handle);
  int32_t isPenUp(int32_t handle);
  uint8_t currentComPort(int32_t handle);

  // Raw bytes.
  int32_t writeBuffer(int32_t handle, const uint8_t* data, int32_t length);
  int32_t readBuffer(int32_t handle, uint8_t* buffer, int32_t size);
  int32_t readLength(int32_t handle);
  int32_t flushReadBuffer(int32_t handle);

  // Operations of several steps.
  int32_t setReportMode(int32_t handle, uint8_t mode);
  int32_t closeComPort(int32_t handle);
  int32_t reopenComPort(int32_t handle);
  int32_t setManualRightClick(int32_t arm);
  int32_t setManualRightEvent(int32_t event);

  // Double click, in the user store and the desktop.
  int32_t setDoubleClickSpeed(uint8_t step);
  int32_t setDoubleClickArea(uint8_t step);
  int32_t getDoubleClickSpeed();
  int32_t getDoubleClickArea();

  // Controller parameters.
  int32_t getParameterByte(int32_t handle, ParameterByte which);
  int32_t setParameterByte(int32_t handle, ParameterByte which, int32_t value);
  uint8_t getTouchSensitivity(int32_t handle);
  int32_t setTouchSensitivity(int32_t handle, uint8_t level);
  int32_t getRightClickTime(int32_t handle);
  int32_t setRightClickTime(int32_t handle, int32_t milliseconds);

 private:
  struct Answer {
    bool ok = false;
    uint32_t returned = 0;
  };
  using Function = protocol::TouchFunction;

  std::shared_ptr<ControlClient> device(DeviceKind kind);
  // One request for a controller: the device byte, then args; out is zero-filled first and
  // stays zero (0 bytes returned) when the request fails.
  Answer request(int32_t handle, Function function, std::span<const uint8_t> args, std::span<uint8_t> out);
  // A one-byte setting the driver answers with 1.
  int32_t setting(int32_t handle, Function function, uint8_t arg);
  // A query of outSize bytes: byte `index` of the output when `outSize` bytes came back and
  // it is 1.
  int32_t flagQuery(int32_t handle, Function function, uint32_t outSize, size_t index);
  // Runs an exchange holding its controller's exchange lock (no lock for a handle of
  // neither range: every step of it fails at once).
  template <class F>
  auto withExchange(int32_t handle, F body);
  int32_t sendToDrivers(Function function, std::span<const uint8_t> in, uint32_t outSize);

  Clock& clock_;
  DesktopSettings& desktop_;

  std::mutex stateMu_;
  ControllerList list_;                                  // under stateMu_
  std::array<std::shared_ptr<ControlClient>, 2> devices_;  // under stateMu_, by DeviceKind
  std::array<uint32_t, 2> openCounts_{};                 // under stateMu_

  // Exchange locks: serial device numbers 0 to 7, then USB 0 to 3.
  std::array<std::mutex, 12> exchangeMu_;
};

}  // namespace tpx::api
