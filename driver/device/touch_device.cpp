#include "touch_device.h"

#include "request_events.h"
#include "serial_tty_link.h"
#include "tpx/platform/ntstatus.h"

namespace tpx::driver {

void OutstandingCount::acquire() {
  MutexLock lock(mu_);
  ++count_;
}

void OutstandingCount::release() {
  MutexLock lock(mu_);
  --count_;
  cv_.notify_all();
}

void OutstandingCount::waitAtMost(int n) {
  MutexLock lock(mu_);
  while (count_ > n) cv_.wait(lock);
}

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
      opener_(serialTtyLinks(registry, {})) {
  for (int n = 0; n < kSlotCount; ++n)
    slots_[static_cast<size_t>(n)] = std::make_unique<DeviceSlot>(static_cast<uint8_t>(n));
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

void TouchDevice::shutdown() {
  watcher_->stop();
  closeAllPorts();
}

void TouchDevice::setPortOptions(SerialOpenOptions options) { opener_ = serialTtyLinks(registry_, options); }

uint32_t TouchDevice::connectMouse(PointerOutput* output) {
  return shared_.connectMouse(output) ? status::kSuccess : status::kSharingViolation;
}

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
    if (port < 1 || port > 15) continue;
    {
      MutexLock lock(s->portMu);
      s->comPort = port;
    }
    // A port whose tty is not there (an adapter not plugged in yet) opens when it appears.
    if (!openPort(*s)) watcher_->watch(s->number);
  }
}

uint32_t TouchDevice::createControlHandle() {
  if (!present_) return status::kUnsuccessful;  // the touch device is gone
  // Removed but not gone yet, or about to be.
  MutexLock lock(stateMu_);
  const bool removed =
      state_ == PnpState::RemovePending || state_ == PnpState::SurpriseRemoved || state_ == PnpState::Removed;
  return removed ? status::kDeletePending : status::kSuccess;
}

void TouchDevice::controlRequest(const RequestPtr& request) {
  const uint32_t code = request->code();
  const auto& in = request->input();
  if (!addressesASlot(code, in)) {
    request->complete(status::kInvalidDeviceRequest);
    return;
  }
  if (!present_) {
    request->complete(status::kDeletePending);
    return;
  }
  outstanding_.acquire();
  {
    MutexLock lock(stateMu_);
    if (queueState_ == QueueState::Hold) {
      held_.push_back(request);  // carried out when the queue passes, failed at removal
      outstanding_.release();
      return;
    }
  }
  carryOut(request);
}

void TouchDevice::carryOut(const RequestPtr& request) {
  {
    // The queue fails from surprise removal on: a removed device does nothing, its ports
    // stay closed.
    MutexLock lock(stateMu_);
    if (queueState_ == QueueState::Fail) {
      outstanding_.release();
      request->complete(status::kDeletePending);
      return;
    }
  }
  RequestEvents events(*request);
  const Completion c = execute(request->code(), request->input(), request->outLength(), events);
  request->complete(c.status, c.output);
  outstanding_.release();
}

void TouchDevice::cleanupHandle(uint64_t handleId) {
  std::list<RequestPtr> cancelled;
  {
    MutexLock lock(stateMu_);
    for (auto it = held_.begin(); it != held_.end();) {
      if ((*it)->handle().id == handleId) {
        cancelled.push_back(*it);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : cancelled) r->complete(status::kCancelled);
}

}  // namespace tpx::driver
