/*
 * Builds the device's slots, opens the ports configured for them and passes control requests on to
 * the device's life, which comes back through carryOut when one is to be executed. Slots whose
 * port cannot be opened are left to the watcher, which tries them again. Shutting down stops the
 * watcher before the ports are closed, and the destructor then joins the readers still left.
 */
#include "touch_device.h"

#include "request_events.h"
#include "serial_tty_link.h"
#include "tpx/platform/ntstatus.h"

namespace tpx::driver {

// life_ is given the member log_, since the parameter has been moved from by then.
TouchDevice::TouchDevice(reg::Registry& registry, Logger log, Clock& clock, const protocol::TransportKeys& keys)
    : registry_(registry),
      keys_(keys),
      settings_(
          registry,
          [this](const std::string& text) {
            if (log_) log_(kLogWarning, text);
          },
          keys),
      log_(std::move(log)),
      clock_(clock),
      opener_(serialTtyLinks(registry, {})),
      life_(*this, log_) {
  for (int n = 0; n < kSlotCount; ++n)
    slots_[static_cast<size_t>(n)] = std::make_unique<DeviceSlot>(static_cast<uint8_t>(n));
  // The path is worked out from the slot's COM port at each call, so a changed port number is
  // followed.
  watcher_ = std::make_unique<PortWatcher>(
      [this](int n) { return commap::pathOf(registry_, static_cast<int>(comPort(slot(n)))); },
      [this](int n) { return reopenAfterLoss(slot(n)); });
}

TouchDevice::~TouchDevice() {
  shutdown();
  // A reader that outlived its close's wait is waited for now: none outlives its slot.
  for (auto& s : slots_) {
    MutexLock life(s->lifeMu);
    if (s->reader.joinable()) s->reader.join();
  }
}

// The watcher goes first, or it could reopen a port just closed. The destructor calls this again
// after an explicit shutdown, so both steps must bear repeating.
void TouchDevice::shutdown() {
  watcher_->stop();
  closeAllPorts();
}

// Replaces the whole opener, including one set earlier with setLinkOpener.
void TouchDevice::setPortOptions(SerialOpenOptions options) { opener_ = serialTtyLinks(registry_, options); }

uint32_t TouchDevice::connectMouse(PointerOutput* output) {
  return shared_.connectMouse(output) ? status::kSuccess : status::kSharingViolation;
}

// The two locks are taken one after the other, never together, so the decoding half and the port
// half of the view may come from slightly different moments.
SlotView TouchDevice::view(int n) {
  DeviceSlot& s = slot(n);
  SlotView v;
  {
    MutexLock lock(s.lock);
    v.protocolType = s.core.mapping.protocolType;
    v.display = s.core.display;
  }
  MutexLock lock(s.portMu);
  v.linkHeld = s.link != nullptr;
  v.comPort = s.comPort;
  return v;
}

bool TouchDevice::waitReaderEnded(int n, Clock& clock, Clock::Duration limit) {
  return slot(n).readerEnded.waitUntil(clock, clock.now() + limit);
}

void TouchDevice::openConfiguredPorts() {
  for (auto& s : slots_) {
    const uint32_t port = settings_.readComPort(s->number);
    // A stored 0, or anything above 15, leaves the slot closed and unwatched.
    if (port < 1 || port > 15) continue;
    {
      MutexLock lock(s->portMu);
      s->comPort = port;
    }
    // A port whose tty is not there (an adapter not plugged in yet) opens when it appears.
    if (!openPort(*s)) watcher_->watch(s->number);
  }
}

void TouchDevice::controlRequest(const RequestPtr& request) {
  if (!addressesASlot(request->code(), request->input())) {
    request->complete(status::kInvalidDeviceRequest);
    return;
  }
  life_.submit(request);
}

void TouchDevice::dropResponses() {
  for (auto& s : slots_) s->queue.clear();
}

// The events object lives only for this call, so nothing reached from execute may keep a reference
// to it.
Completion TouchDevice::carryOut(ControlRequest& request) {
  RequestEvents events(request);
  return execute(request.code(), request.input(), request.outLength(), events);
}

}  // namespace tpx::driver
