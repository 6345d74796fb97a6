// The touch device: four device slots, each with its serial link, decoding and report
// stage; the display table, display query and manual right click they share; the mouse
// class connection; and the device's life in the driver model (plug and play, power, WMI,
// the held-request queue). The daemon hosts one; tests drive one in-process.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device_settings.h"
#include "port_watcher.h"
#include "response_queue.h"
#include "slot_pipeline.h"
#include "tpx/platform/clock.h"
#include "tpx/platform/control_device.h"
#include "tpx/platform/event.h"
#include "tpx/platform/log_priority.h"
#include "tpx/platform/registry.h"
#include "tpx/platform/serial_port.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

inline constexpr int kSlotCount = 4;

// The mouse class's service callback: where pointer records go.
class PointerOutput {
 public:
  virtual ~PointerOutput() = default;
  virtual void deliver(const PointerRecord& record) = 0;
  // The display table changed (an absolute device may want to cover its new extent).
  virtual void displayTableChanged(const DisplayTable&) {}
};

// Log lines with syslog priorities (tpx::LogPriority names them).
using Logger = std::function<void(int priority, const std::string& text)>;

// Where a request's event handles come from (the fds that rode along with it), and the
// process that sent it (0 when unknown).
class EventSource {
 public:
  virtual UniqueFd takeEventFd(size_t index) = 0;
  virtual pid_t requesterPid() const { return 0; }

 protected:
  ~EventSource() = default;
};

struct Completion {
  uint32_t status = 0;
  std::vector<uint8_t> output;
};

enum class PnpState : uint8_t { NotStarted, Started, StopPending, Stopped, RemovePending, SurpriseRemoved, Removed };
enum class QueueState : uint8_t { Hold, Pass, Fail };

// One device slot. Lock order: lifeMu, then the slot lock, then at most one of portMu,
// the queue's lock and the device's display, query, right-event and delivery locks.
struct DeviceSlot {
  explicit DeviceSlot(uint8_t n) : number(n) { core.deviceNumber = n; }

  const uint8_t number;  // the device number, 0 to 3
  Mutex lock;            // the slot lock: decoding, report stage and the slot's settings
  SlotCore core TPX_GUARDED_BY(lock);
  ResponseQueue queue;
  UniqueFd downEvent TPX_GUARDED_BY(lock), upEvent TPX_GUARDED_BY(lock);
  // The processes that handed the events over (pidfds).
  UniqueFd downOwner TPX_GUARDED_BY(lock), upOwner TPX_GUARDED_BY(lock);

  // Open and close of this slot, one at a time, the open's handshake included; held by
  // whoever opens or closes, never by the reader.
  Mutex lifeMu;
  std::thread reader TPX_GUARDED_BY(lifeMu);  // joined at close, or at the next open or the end
                                              // when it outlived the close's wait
  Mutex portMu;                               // what the port is; held only for a moment
  uint32_t comPort TPX_GUARDED_BY(portMu) = 0;
  uint32_t speed TPX_GUARDED_BY(portMu) = 9600;
  std::shared_ptr<SerialPort> serial TPX_GUARDED_BY(portMu);  // the reader holds its own reference

  std::mutex writeMu;        // one frame at a time on the line
  bool lineStalled = false;  // under writeMu: the last frame missed its time
  std::atomic<bool> portOpen{false};
  Latch readerEnded;  // set by the reader as its last act
  Event stop{true, false};
  Event modeRestore{true, false};
};

// Requests in flight: stop and remove wait until none is.
class OutstandingCount {
 public:
  void acquire();
  void release();
  void waitAtMost(int n);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 1;
};

class TouchDevice {
 public:
  // Every wait of the serial links (handshake pauses, the close's bound) goes through clock.
  TouchDevice(reg::Registry& registry, Logger log, Clock& clock = Clock::real());
  ~TouchDevice();
  TouchDevice(const TouchDevice&) = delete;
  TouchDevice& operator=(const TouchDevice&) = delete;

  // How the slots' ports are opened (whether pseudo-terminals may serve); set before the
  // first port is opened.
  void setPortOptions(SerialOpenOptions options) { portOptions_ = options; }

  // IOCTL_INTERNAL_MOUSE_CONNECT: STATUS_SHARING_VIOLATION when already connected.
  uint32_t connectMouse(PointerOutput* output);
  // Create on the touch device: every slot whose stored COMPORT is 1 to 15 is opened.
  void openConfiguredPorts();

  // The serial control device: create status, requests (which may be held), cleanup.
  uint32_t createControlHandle();
  void controlRequest(const RequestPtr& request);
  void cleanupHandle(uint64_t handleId);
  // Carries out one control code of a request that has passed the device-number, presence
  // and queue checks: its row in the control-code table gives the length checks, its
  // handler (control_handlers.cpp) the effect. Codes without a row: invalid request.
  Completion execute(uint32_t code, std::span<const uint8_t> in, uint32_t outLength, EventSource& events);

  // Plug and play, power and WMI requests, code = (major << 8) | minor.
  Completion adminRequest(uint32_t code, std::span<const uint8_t> in, uint32_t outLength);

  PnpState pnpState();
  size_t heldRequests();
  // Closes every port; the daemon's last act.
  void shutdown();

  // Serial link, also used by tests. openPort opens a slot that has no port (true when it is
  // open afterwards); closePort closes it on purpose (it is not brought back when its tty
  // reappears).
  bool openPort(DeviceSlot& slot);
  void closePort(DeviceSlot& slot);
  // Sets the slot's COM port and speed for its next open.
  void setPort(DeviceSlot& slot, uint32_t comPort, uint32_t speed);
  uint32_t comPort(DeviceSlot& slot);
  DeviceSlot& slot(int n) { return *slots_[static_cast<size_t>(n)]; }

 private:
  friend class SlotSinkImpl;
  friend struct ControlHandlers;

  // The first check of every control request: a code for one slot carries its device
  // number, 0 to 3, in byte 0 of the input.
  static bool addressesASlot(uint32_t code, std::span<const uint8_t> in);

  // Serial link.
  bool openPortLocked(DeviceSlot& slot) TPX_REQUIRES(slot.lifeMu);
  void closePortLocked(DeviceSlot& slot) TPX_REQUIRES(slot.lifeMu);
  // A reader left from an earlier open is joined if it has ended; false while it runs on.
  bool reapReader(DeviceSlot& slot) TPX_REQUIRES(slot.lifeMu);
  // The port's tty went away and came back (or may have): released and opened again.
  bool reopenAfterLoss(DeviceSlot& slot);
  uint32_t writeBytes(DeviceSlot& slot, std::span<const uint8_t> bytes);
  uint32_t writeFrame(DeviceSlot& slot, SerialPort& port, std::span<const uint8_t> bytes);
  uint32_t resetController(DeviceSlot& slot);
  void readerLoop(DeviceSlot& slot, std::shared_ptr<SerialPort> port, Event* started);
  void handshake(DeviceSlot& slot, uint8_t requestedType);
  void readDisplayParameter(DeviceSlot& slot, Clock::Duration replyWait, bool updateTable);
  std::string idWord();

  // Shared state used by the slots.
  void deliver(const PointerRecord& record);
  void setDisplayEntry(size_t index, const DisplayArea& area);

  // Lifecycle.
  Completion pnp(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength);
  Completion power(uint8_t minor, std::span<const uint8_t> in);
  Completion systemControl(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength);
  void setQueueState(QueueState s);
  void passHeldRequests();
  // Carries out a request that holds an outstanding count (released here), unless the
  // device is removed.
  void carryOut(const RequestPtr& request);
  void closeAllPorts();

  reg::Registry& registry_;
  DeviceSettingsStore settings_;
  Logger log_;
  Clock& clock_;
  SerialOpenOptions portOptions_;
  std::array<std::unique_ptr<DeviceSlot>, kSlotCount> slots_;
  std::unique_ptr<PortWatcher> watcher_;  // after the slots: it goes first

  Mutex displayMu_;
  DisplayTable displays_ TPX_GUARDED_BY(displayMu_){};
  Mutex queryMu_;
  DisplayQuery query_ TPX_GUARDED_BY(queryMu_);
  std::atomic<bool> manualRightArmed_{false};
  Mutex rightMu_;
  UniqueFd rightEvent_ TPX_GUARDED_BY(rightMu_);
  Mutex deliveryMu_;
  PointerOutput* mouse_ TPX_GUARDED_BY(deliveryMu_) = nullptr;

  Mutex stateMu_;
  PnpState state_ TPX_GUARDED_BY(stateMu_) = PnpState::NotStarted;
  PnpState previous_ TPX_GUARDED_BY(stateMu_) = PnpState::NotStarted;
  QueueState queueState_ TPX_GUARDED_BY(stateMu_) = QueueState::Hold;
  std::list<RequestPtr> held_ TPX_GUARDED_BY(stateMu_);
  std::atomic<bool> present_{true};
  OutstandingCount outstanding_;

  std::atomic<uint32_t> systemPower_{1};  // PowerSystemWorking
  std::atomic<uint32_t> devicePower_{1};  // PowerDeviceD0
  std::array<uint8_t, 64> capabilities_ TPX_GUARDED_BY(stateMu_){};
  std::atomic<uint32_t> wmiValue_{3};
  std::atomic<bool> wmiRegistered_{true};
};

}  // namespace tpx::driver
