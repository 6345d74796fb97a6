// The touch device: four device slots, each with its link (a serial tty link unless
// another kind is set), decoding and report stage; the state they share (shared_state.h);
// the control handlers' access to them (slot_access.h); and its life in the driver model
// (device_life.h: plug and play, power, WMI, the held-request queue), which reaches the
// ports through device_ports.h. The daemon hosts one; tests drive one in-process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device_life.h"
#include "device_ports.h"
#include "device_settings.h"
#include "device_slot.h"
#include "logger.h"
#include "port_watcher.h"
#include "shared_state.h"
#include "slot_access.h"
#include "touch_link.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/events/clock.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/log_priority.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

// A slot as it stands, read under its locks.
struct SlotView {
  bool linkHeld = false;     // a link is attached (open, or hung up and not yet released)
  uint8_t protocolType = 0;  // the framing its reports are read with
  DisplayPlacement display;  // from the controller's display parameter
  uint32_t comPort = 0;
};

class TouchDevice final : private SlotAccess, private DevicePorts {
 public:
  // Every wait of the slots' links (handshake pauses, the close's bound) goes through clock.
  // The slots' links are serial tty links until another opener is set; their settings and
  // controller-list entries are those of the transport `keys`.
  TouchDevice(reg::Registry& registry, Logger log, Clock& clock = Clock::real(),
              const protocol::TransportKeys& keys = protocol::kSerialKeys);
  ~TouchDevice();
  TouchDevice(const TouchDevice&) = delete;
  TouchDevice& operator=(const TouchDevice&) = delete;

  // How the slots' serial tty links are opened (whether pseudo-terminals may serve); set
  // before the first port is opened.
  void setPortOptions(SerialOpenOptions options);
  // The kind of link the slots open, in place of the serial tty link; set before the first
  // port is opened.
  void setLinkOpener(LinkOpener opener) { opener_ = std::move(opener); }
  // Who hears of a link that hung up, in place of the wait for the slot's tty to come back.
  void setLinkLost(LinkLost lost) { lost_ = std::move(lost); }
  // Takes slot n out of the controller list.
  void unlist(int n) { settings_.removeFromControllerList(static_cast<uint8_t>(n)); }

  // Who sees each touch the slots map (null: nobody); it must outlive the device's readers.
  void setTouchObserver(TouchObserver* observer) { shared_.setTouchObserver(observer); }

  // IOCTL_INTERNAL_MOUSE_CONNECT: STATUS_SHARING_VIOLATION when already connected.
  uint32_t connectMouse(PointerOutput* output);
  // Create on the touch device: every slot whose stored COMPORT is 1 to 15 is opened.
  void openConfiguredPorts();

  // The serial control device: create status, requests (which may be held), cleanup.
  uint32_t createControlHandle() { return life_.createStatus(); }
  void controlRequest(const RequestPtr& request);
  void cleanupHandle(uint64_t handleId) { life_.cancelHeld(handleId); }
  // Carries out one control code of a request that has passed the device-number, presence
  // and queue checks (executeControl).
  Completion execute(uint32_t code, std::span<const uint8_t> in, uint32_t outLength, EventSource& events) {
    return executeControl(*this, code, in, outLength, events);
  }

  // Plug and play, power and WMI requests, code = (major << 8) | minor.
  Completion adminRequest(uint32_t code, std::span<const uint8_t> in, uint32_t outLength) {
    return life_.adminRequest(code, in, outLength);
  }

  PnpState pnpState() { return life_.pnpState(); }
  size_t heldRequests() { return life_.heldRequests(); }
  // Closes every port; the daemon's last act.
  void shutdown();

  // The slots' links, also used by tests. openPort opens a slot that has no link (true when
  // it is open afterwards); closePort closes it on purpose (it is not brought back when its
  // tty reappears).
  bool openPort(int n) { return openPort(slot(n)); }
  void closePort(int n) { closePort(slot(n)); }
  // Sets the slot's COM port and speed for its next open.
  void setPort(int n, uint32_t comPort, uint32_t speed) { setPort(slot(n), comPort, speed); }
  SlotView view(int n);  // waits for the slot lock
  // The event slot n's controller sets when it wakes up (its iT notice); none: no event.
  void setWakeupEvent(int n, UniqueFd event) {
    DeviceSlot& s = slot(n);
    MutexLock lock(s.lock);
    s.wakeupEvent = std::move(event);
  }
  // Whether slot n's reader runs on an open link (takes no lock).
  bool portOpen(int n) { return slot(n).portOpen; }
  // Waits up to `limit` on `clock` for the reader of slot n's last open to end; true when
  // it has ended.
  bool waitReaderEnded(int n, Clock& clock, Clock::Duration limit);
  // Whether slot n waits for its tty to appear.
  bool waitingForPort(int n) { return watcher_->watching(n); }

 private:
  // SlotAccess: what the control handlers reach.
  DeviceSlot& slot(uint8_t n) override { return *slots_[n]; }
  DeviceSlot& slot(int n) { return *slots_[static_cast<size_t>(n)]; }
  SharedState& shared() override { return shared_; }
  DeviceSettingsStore& settings() override { return settings_; }
  void log(int priority, const std::string& text) override {
    if (log_) log_(priority, text);
  }
  bool openPort(DeviceSlot& slot) override;
  void closePort(DeviceSlot& slot) override;
  void setPort(DeviceSlot& slot, uint32_t comPort, uint32_t speed) override;
  uint32_t comPort(DeviceSlot& slot) override;
  uint32_t writeBytes(DeviceSlot& slot, std::span<const uint8_t> bytes) override;
  uint32_t resetController(DeviceSlot& slot) override;

  // The slots' links.
  bool openPortLocked(DeviceSlot& slot) TPX_REQUIRES(slot.lifeMu);
  void closePortLocked(DeviceSlot& slot) TPX_REQUIRES(slot.lifeMu);
  // A reader left from an earlier open is joined if it has ended; false while it runs on.
  bool reapReader(DeviceSlot& slot) TPX_REQUIRES(slot.lifeMu);
  // The port's tty went away and came back (or may have): released and opened again.
  bool reopenAfterLoss(DeviceSlot& slot);
  uint32_t writeFrame(DeviceSlot& slot, TouchLink& link, std::span<const uint8_t> bytes);
  void readerLoop(DeviceSlot& slot, std::shared_ptr<TouchLink> link, Event* started);
  void handshake(DeviceSlot& slot, uint8_t requestedType);
  void readDisplayParameter(DeviceSlot& slot, Clock::Duration replyWait, bool updateTable);
  std::string idWord();

  // DevicePorts: what the device's life reaches.
  void closeAllPorts() override;
  void dropResponses() override;
  Completion carryOut(ControlRequest& request) override;

  reg::Registry& registry_;
  protocol::TransportKeys keys_;
  DeviceSettingsStore settings_;
  Logger log_;
  Clock& clock_;
  LinkOpener opener_;
  LinkLost lost_;
  std::array<std::unique_ptr<DeviceSlot>, kSlotCount> slots_;
  std::unique_ptr<PortWatcher> watcher_;  // after the slots: it goes first

  SharedState shared_;

  DeviceLife life_;  // after the log: it keeps its own copy
};

}  // namespace tpx::driver
