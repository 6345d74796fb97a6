// The library's state and operations behind the C surface. One Library per process in use
// (Library::process()); tests make their own with a virtual clock and their own desktop.
// The legacy build (api/legacy/) is a Library too: its transports come in through request()
// and the members it answers differently are virtual.
//
// Threads: every member may be called from several threads at once.
//  - stateMu_ owns the controller list, the two shared control-device handles and their
//    open counts; it is held only to read or change them, never across a connect or a
//    request (each of which waits at most the control wait).
//  - A request takes a reference to its device handle under stateMu_ and is then sent
//    without it; the platform client serialises the requests of one handle, so a request
//    and its reply never interleave with another thread's, and a handle closed meanwhile
//    lives on until the request in flight has its reply.
//  - A shared handle whose driver has gone (ended, restarted) is replaced by a new
//    connection at the next OpenController or request of that kind; a request in flight
//    when the driver goes fails once.
//  - calibrationMu_ owns the calibration state; displaysMu_ owns the display list. Each is
//    held only to read or change its state, never across a request.
//  - A command exchange (frames, waits, replies) holds the exchange lock of its controller
//    from its first frame to its last reply, so two threads never mix their frames and
//    replies in the driver's reply buffer of one controller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calibration_grid.h"
#include "controller_list.h"
#include "display_list.h"
#include "exchange.h"
#include "tpx/platform/desktop/displays.h"
#include "tpx/platform/events/clock.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/protocol/control_codes.h"

namespace tpx {
class ControlClient;
}

namespace tpx::api {

// What the library needs of the desktop: its displays, and its own double-click setting
// (kept in step with the user store where it exists).
class DesktopSettings {
 public:
  // The displays in the desktop's order (primary first); nothing when none can be listed.
  virtual std::optional<std::vector<display::DisplayInfo>> displays() = 0;
  virtual void applyDoubleClickTime(int milliseconds) = 0;
  virtual void applyDoubleClickArea(int width, int height) = 0;

 protected:
  ~DesktopSettings() = default;
};
// The running desktop: the displays of $DISPLAY; the double-click time GNOME's through
// gsettings (nothing elsewhere).
DesktopSettings& sessionDesktopSettings();

// The control device of each kind, by the name programs open.
const char* deviceName(DeviceKind kind);

class Library {
 public:
  using Function = protocol::TouchFunction;

  Library(Clock& clock, DesktopSettings& desktop);
  virtual ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The one library of this process: real time, the session's desktop; the build's own
  // kind (the legacy build's transports in api/legacy/).
  static Library& process();

  // The longest wait of each step on a control device (tests shorten it).
  void setControlWaitMs(int ms) { controlWaitMs_ = ms; }

  // Controllers and handles.
  virtual uint8_t getExistControllers();
  virtual int32_t getControllerName(uint8_t index, char* buffer, uint8_t size);
  virtual int32_t openController(const char* name);
  virtual int32_t closeController(int32_t handle);

  // Driver settings and queries.
  int32_t disableTouchReport(int32_t handle, uint8_t flag);
  int32_t setRotation(int32_t handle, uint8_t rotation);
  int32_t enableDownSound(int32_t handle, int32_t enable);
  int32_t enableUpSound(int32_t handle, int32_t enable);
  virtual int32_t enableRightClick(int32_t handle, uint8_t flag);
  int32_t enableDoubleClick(int32_t handle, int32_t enable);
  virtual int32_t changeComPort(int32_t handle, int32_t port, int32_t baudRate);
  uint8_t getRotation(int32_t handle);
  virtual uint8_t getReportMode(int32_t handle);
  virtual int32_t getReportStatus(int32_t handle);
  int32_t getDownSoundStatus(int32_t handle);
  int32_t getUpSoundStatus(int32_t handle);
  int32_t getRightClickEnabled(int32_t handle);
  int32_t getDoubleClickEnabled(int32_t handle);
  int32_t isPenUp(int32_t handle);
  virtual uint8_t currentComPort(int32_t handle);

  // Raw bytes.
  virtual int32_t writeBuffer(int32_t handle, const uint8_t* data, int32_t length);
  virtual int32_t readBuffer(int32_t handle, uint8_t* buffer, int32_t size);
  int32_t readLength(int32_t handle);
  int32_t flushReadBuffer(int32_t handle);

  // Operations of several steps.
  virtual int32_t setReportMode(int32_t handle, uint8_t mode);
  virtual int32_t closeComPort(int32_t handle);
  virtual int32_t reopenComPort(int32_t handle);
  virtual int32_t setManualRightClick(int32_t arm);
  virtual int32_t setManualRightEvent(int32_t event);

  // Double click, in the user store and the desktop.
  int32_t setDoubleClickSpeed(uint8_t step);
  int32_t setDoubleClickArea(uint8_t step);
  int32_t getDoubleClickSpeed();
  int32_t getDoubleClickArea();

  // Controller parameters.
  virtual int32_t getParameterByte(int32_t handle, ParameterByte which);
  virtual int32_t setParameterByte(int32_t handle, ParameterByte which, int32_t value);
  virtual uint8_t getTouchSensitivity(int32_t handle);
  virtual int32_t setTouchSensitivity(int32_t handle, uint8_t level);
  virtual int32_t getRightClickTime(int32_t handle);
  virtual int32_t setRightClickTime(int32_t handle, int32_t milliseconds);

  // Calibration: the linearity grid of this process, three-point capture, base point.
  virtual int32_t setCalPoint(int32_t handle, uint8_t index, uint8_t count);
  int32_t setLinearityPoint(int32_t handle, uint8_t index, uint8_t count);
  int32_t calCurrentPointReady(int32_t handle, int32_t* point);
  int32_t getLinearityData(int32_t handle, int32_t* point);
  virtual int32_t storeCalibrationData(int32_t handle);
  int32_t setCalibrationPoint(int32_t handle, uint8_t target);
  virtual int32_t getCalibrationData(int32_t handle, int32_t* point);
  virtual int32_t saveCalibrationData(int32_t handle, const int32_t* record, uint8_t size);
  virtual int32_t getBasePoint(int32_t handle, int32_t* pair, uint8_t size);
  virtual int32_t setBasePoint(int32_t handle, const int32_t* pair, uint8_t size);
  CalibrationState calibrationState();

  // Displays: the display list, the areas the drivers get, display assignment by touch.
  virtual uint8_t getExistDisplays();
  int32_t getDisplayName(uint8_t index, char* buffer, uint8_t size);
  int32_t getDisplayArea(const char* name, int32_t* rect);
  virtual uint8_t getDisplayNumber(int32_t handle);
  virtual uint8_t getMultiMonitorLayout(int32_t handle);
  virtual int32_t askToSetDisplayNumber(uint8_t number);
  virtual int32_t queryDisplayBeTouched();
  virtual uint8_t askToSetMultiMonitor(uint8_t layout, uint8_t number);
  virtual uint8_t queryMultiMonitorSetOK();

  // Preferences and driver information.
  virtual int32_t setSoundType(uint8_t type);
  virtual uint8_t getSoundType();
  int32_t setManualRightClickApp(int32_t enable);
  int32_t getManualRightClickStatus();
  virtual int32_t getDriverVersion(int32_t handle, char* buffer, uint8_t size);
  virtual int32_t getDriverPort(int32_t handle, char* buffer, uint8_t size);
  uint8_t setUpEventHandle(int32_t handle, uint32_t event);
  // 1 for a serial handle, 2 for a USB handle, 0 for anything else.
  virtual int32_t getDriverInterface(int32_t handle);
  // The legacy USB driver's own requests (releasing its pending requests, the events it
  // signals): nothing in this build (0).
  virtual int32_t releaseAllIrps(int32_t handle);
  enum class UsbEvent : uint8_t { Down, Up, Wakeup };
  virtual int32_t setUsbEvent(UsbEvent which, int32_t handle, int32_t event);

 protected:
  struct Answer {
    bool ok = false;
    uint32_t returned = 0;
  };

  // One request for a controller: the device byte, then args; out is zero-filled first and
  // stays zero (0 bytes returned) when the request fails.
  virtual Answer request(int32_t handle, Function function, std::span<const uint8_t> args, std::span<uint8_t> out);
  // A one-byte setting the driver answers with 1.
  int32_t setting(int32_t handle, Function function, uint8_t arg);
  // A query of outSize bytes: byte `index` of the output when `outSize` bytes came back and
  // it is 1.
  int32_t flagQuery(int32_t handle, Function function, uint32_t outSize, size_t index);
  // Runs an exchange holding its controller's exchange lock (no lock for a handle of
  // neither range: every step of it fails at once).
  template <class F>
  auto withExchange(int32_t handle, F body);
  // Whether a handle stands for a controller of this build (100 to 107, 200 to 203 here).
  virtual bool isControllerHandle(int32_t handle) { return targetOf(handle).has_value(); }
  // Whether SetBasePoint's answer (bytes returned, the first byte) says the driver took it.
  virtual bool basePointTaken(uint32_t returned, uint8_t answer) { return returned == 1 && answer == 1; }
  // Lists the desktop's displays anew (what GetDisplayName and GetDisplayArea read); nothing
  // when they cannot be listed.
  std::optional<DisplayList> refreshDisplayList();

  Clock& clock_;
  Mutex calibrationMu_;
  CalibrationState calibration_ TPX_GUARDED_BY(calibrationMu_);

 private:
  // A control-device handle of this call's own, serial first.
  struct PrivateDevice {
    DeviceKind kind;
    std::unique_ptr<ControlClient> client;
  };

  // The shared handle of a kind for a request: the open one, or a new connection in place
  // of one whose driver has gone; nothing when no handle of the kind is open or the driver
  // is not there.
  std::shared_ptr<ControlClient> device(DeviceKind kind);
  // The shared handle of a kind, connected anew when there is none or its driver has gone.
  std::shared_ptr<ControlClient> connectedDevice(DeviceKind kind);
  std::unique_ptr<ControlClient> connect(DeviceKind kind) const;
  // The exchange lock of one controller; nothing for a device number out of range.
  std::mutex* exchangeLock(DeviceKind kind, uint8_t deviceNumber);
  int32_t sendToDrivers(Function function, std::span<const uint8_t> in, uint32_t outSize);
  // Handles of this call's own on the control devices of the kinds in the controller list,
  // serial first; a device that does not open is left out.
  std::vector<PrivateDevice> privateDevices();
  // Sends the display list's areas to every device; false at the first refusal.
  bool sendDisplayAreas(const DisplayList& list, std::span<const PrivateDevice> devices);
  // The query and assignment shared by the two display queries: `high` gives the new high
  // byte of "9E" from the answer.
  template <class High>
  int32_t assignTouchedDisplay(uint8_t deviceLimit, bool wakeFirst, High high);
  uint8_t readDisplayByte(int32_t handle, Clock::Duration wakeWait);
  int32_t startRightClickHelper();
  int32_t stopRightClickHelper();

  DesktopSettings& desktop_;
  int controlWaitMs_;

  Mutex stateMu_;
  ControllerList list_ TPX_GUARDED_BY(stateMu_);
  std::array<std::shared_ptr<ControlClient>, 2> devices_ TPX_GUARDED_BY(stateMu_);  // by DeviceKind
  std::array<uint32_t, 2> openCounts_ TPX_GUARDED_BY(stateMu_){};

  Mutex displaysMu_;
  DisplayList displays_ TPX_GUARDED_BY(displaysMu_);

  // Exchange locks: serial device numbers 0 to 7, then USB 0 to 7 (a display query may
  // name any of them).
  static constexpr size_t kExchangeLocksPerKind = 8;
  std::array<std::mutex, 2 * kExchangeLocksPerKind> exchangeMu_;
};

}  // namespace tpx::api
