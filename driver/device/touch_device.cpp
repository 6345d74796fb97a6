#include "touch_device.h"

#include "control_codes.h"
#include "slot_sink_impl.h"
#include "tpx/platform/ntstatus.h"

namespace tpx::driver {
namespace {

uint32_t readU32(std::span<const uint8_t> in, size_t at) {
  return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
         static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t storeStatus(reg::Result r) {
  switch (r) {
    case reg::Result::Success: return status::kSuccess;
    case reg::Result::FileNotFound: return status::kObjectNameNotFound;
    case reg::Result::AccessDenied: return status::kAccessDenied;
    default: return status::kUnsuccessful;
  }
}

bool isTouchCode(uint32_t code) { return (code & 0xFFFF0003u) == 0x00220000u; }

// Step 1 of every request: a code for one slot needs its device number, 0 to 3.
bool addressesASlot(uint32_t code, std::span<const uint8_t> in) {
  const bool deviceWide = isTouchCode(code) && isDeviceWide(functionOf(code));
  return deviceWide || (!in.empty() && in[0] < kSlotCount);
}

// "Reply 1": the byte 1, or STATUS_BUFFER_TOO_SMALL (after the change) without room for it.
Completion replyOne(uint32_t outLength) {
  if (outLength == 0) return {status::kBufferTooSmall, {}};
  return {status::kSuccess, {1}};
}
// "Reply 1 if out": no room is fine.
Completion replyOneIfRoom(uint32_t outLength) { return {status::kSuccess, outLength ? std::vector<uint8_t>{1} : std::vector<uint8_t>{}}; }

Completion tooSmall() { return {status::kBufferTooSmall, {}}; }
Completion done(std::vector<uint8_t> out = {}) { return {status::kSuccess, std::move(out)}; }

// Adapter: a request's fds as an event source.
class RequestEvents final : public EventSource {
 public:
  explicit RequestEvents(ControlRequest& r) : r_(r) {}
  UniqueFd takeEventFd(size_t index) override { return r_.takeFd(index); }

 private:
  ControlRequest& r_;
};

}  // namespace

void OutstandingCount::acquire() {
  std::lock_guard lock(mu_);
  ++count_;
}

void OutstandingCount::release() {
  std::lock_guard lock(mu_);
  --count_;
  cv_.notify_all();
}

void OutstandingCount::waitAtMost(int n) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ <= n; });
}

TouchDevice::TouchDevice(reg::Registry& registry, Logger log, Clock& clock)
    : registry_(registry), settings_(registry), log_(std::move(log)), clock_(clock) {
  for (int n = 0; n < kSlotCount; ++n) slots_[static_cast<size_t>(n)] = std::make_unique<DeviceSlot>(static_cast<uint8_t>(n));
}

TouchDevice::~TouchDevice() { shutdown(); }

void TouchDevice::shutdown() { closeAllPorts(); }

uint32_t TouchDevice::connectMouse(PointerOutput* output) {
  std::lock_guard lock(deliveryMu_);
  if (mouse_) return status::kSharingViolation;
  mouse_ = output;
  std::lock_guard dl(displayMu_);
  if (mouse_) mouse_->displayTableChanged(displays_);
  return status::kSuccess;
}

void TouchDevice::deliver(const PointerRecord& record) {
  std::lock_guard lock(deliveryMu_);
  if (mouse_) mouse_->deliver(record);  // dropped while no mouse class is connected
}

void TouchDevice::setDisplayEntry(size_t index, const DisplayArea& area) {
  DisplayTable copy;
  {
    std::lock_guard lock(displayMu_);
    displays_[index] = area;
    copy = displays_;
  }
  std::lock_guard lock(deliveryMu_);
  if (mouse_) mouse_->displayTableChanged(copy);
}

void TouchDevice::openConfiguredPorts() {
  for (auto& s : slots_) {
    const uint32_t port = settings_.readComPort(s->core.deviceNumber);
    if (port < 1 || port > 15) continue;
    s->comPort = port;
    openPort(*s);
  }
}

uint32_t TouchDevice::createControlHandle() const {
  return present_ ? status::kSuccess : status::kDeletePending;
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
    std::lock_guard lock(stateMu_);
    if (queueState_ == QueueState::Hold) {
      held_.push_back(request);  // answered when the device starts (or fails)
      outstanding_.release();
      return;
    }
    if (state_ == PnpState::Removed) {
      outstanding_.release();
      request->complete(status::kDeletePending);
      return;
    }
  }
  RequestEvents events(*request);
  const Completion c = execute(code, in, request->outLength(), events);
  request->complete(c.status, c.output);
  outstanding_.release();
}

void TouchDevice::cleanupHandle(uint64_t handleId) {
  std::list<RequestPtr> cancelled;
  {
    std::lock_guard lock(stateMu_);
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

Completion TouchDevice::execute(uint32_t code, std::span<const uint8_t> in, uint32_t out, EventSource& events) {
  if (!isTouchCode(code) || !addressesASlot(code, in)) return {status::kInvalidDeviceRequest, {}};
  const uint32_t fn = functionOf(code);
  if (isDeviceWide(fn)) {
    switch (fn) {
      case kAskDisplay: {
        if (in.empty()) return tooSmall();
        std::lock_guard lock(queryMu_);
        askDisplay(query_, in[0]);
        return replyOne(out);
      }
      case kQueryDisplay: {
        if (out < 4) return tooSmall();
        std::lock_guard lock(queryMu_);
        const auto a = queryDisplay(query_);
        return done({a.begin(), a.end()});
      }
      case kSetDisplayArea: {
        if (in.size() < 17) return tooSmall();
        const uint8_t index = in[0];
        if (index < 1 || index > kDisplayEntries) return done({0});
        setDisplayEntry(index - 1u, {static_cast<int32_t>(readU32(in, 1)), static_cast<int32_t>(readU32(in, 5)),
                                     static_cast<int32_t>(readU32(in, 9)), static_cast<int32_t>(readU32(in, 13))});
        return done({1});
      }
      case kSetManualRightClick:
        if (in.empty()) return tooSmall();
        manualRightArmed_ = in[0] == 1;
        return replyOneIfRoom(out);
      default: {  // kSetManualRightEvent
        if (in.size() < 4) return tooSmall();
        UniqueFd fd = events.takeEventFd(0);
        if (!isEventFd(fd.get())) return {status::kInvalidHandle, {}};
        std::lock_guard lock(rightMu_);
        rightEvent_ = std::move(fd);
        return done();
      }
    }
  }

  DeviceSlot& s = *slots_[in[0]];
  const uint8_t n = in[0];
  auto withSlot = [&](auto&& fn2) {
    std::lock_guard lock(s.lock);
    return fn2(s.core.report, s.core.mapping);
  };

  switch (fn) {
    case kSetRotation: {
      if (in.size() < 2) return tooSmall();
      withSlot([&](ReportState&, MappingSettings& m) { m.rotation = in[1]; });
      const uint32_t st = storeStatus(settings_.writeRotation(n, in[1]));
      if (out == 0) return tooSmall();
      return st == status::kSuccess ? done({1}) : Completion{st, {}};
    }
    case kDisableReport: {
      if (in.size() < 2) return tooSmall();
      const uint8_t v = in[1];
      withSlot([&](ReportState& r, MappingSettings&) { r.reportingDisabled = v == 1 || v == 2; });
      settings_.writeDisableReport(n, v == 1 || v == 2 ? v : 0);
      return replyOne(out);
    }
    case kSetDownEvent:
    case kSetUpEvent: {
      if (in.size() < 5) return tooSmall();
      const bool down = fn == kSetDownEvent;
      std::lock_guard lock(s.lock);
      if (down ? s.core.report.downEventSet : s.core.report.upEventSet) return {status::kUnsuccessful, {}};
      UniqueFd fd = events.takeEventFd(0);
      if (!isEventFd(fd.get())) return {status::kInvalidHandle, {}};
      (down ? s.downEvent : s.upEvent) = std::move(fd);
      (down ? s.core.report.downEventSet : s.core.report.upEventSet) = true;
      return done();
    }
    case kGetRotation:
      if (out < 1) return tooSmall();
      return done({withSlot([](ReportState&, MappingSettings& m) { return m.rotation; })});
    case kEnableUpSound:
    case kEnableDownSound: {
      if (in.size() < 2) return tooSmall();
      const bool on = in[1] == 1;
      if (fn == kEnableUpSound) {
        withSlot([&](ReportState& r, MappingSettings&) { r.upSound = on; });
        settings_.writeUpSound(n, on);
      } else {
        withSlot([&](ReportState& r, MappingSettings&) { r.downSound = on; });
        settings_.writeDownSound(n, on);
      }
      return replyOne(out);
    }
    case kGetReportStatus:
      if (out < 1) return tooSmall();
      return done({withSlot([](ReportState& r, MappingSettings&) { return static_cast<uint8_t>(r.reportingDisabled); })});
    case kChangeComPort: {
      if (in.size() < 9) return tooSmall();
      const uint32_t port = readU32(in, 1);
      if (port < 1 || port > 16) return tooSmall();
      {
        std::lock_guard portLock(s.portMu);
        s.comPort = port;
        s.speed = readU32(in, 5);
      }
      const uint8_t type = in.size() >= 13 && in[9] <= 4 ? in[9] : 0;
      withSlot([&](ReportState&, MappingSettings& m) { m.protocolType = type; });
      openPort(s);  // only when the slot has no attached port
      return replyOne(out);
    }
    case kCloseComPort:
      closePort(s);
      return done();
    case kWriteBuffer: {
      if (in.size() < 4 || in.size() > 11 || !s.portOpen) return tooSmall();
      writeBytes(s, in.subspan(1));
      return done();
    }
    case kReadBuffer: {
      if (out < 1 || out > 512) return tooSmall();
      std::vector<uint8_t> bytes(out);
      bytes.resize(s.queue.take(bytes));
      return done(std::move(bytes));
    }
    case kReadLength: {
      if (out < 4) return tooSmall();
      std::vector<uint8_t> o;
      appendU32(o, s.queue.count());
      return done(std::move(o));
    }
    case kFlushReadBuffer:
      s.queue.clear();
      return done();
    case kSetReportMode: {
      if (in.size() < 2) return tooSmall();
      const uint8_t mode = in[1] == 1 || in[1] == 3 ? in[1] : 2;
      withSlot([&](ReportState& r, MappingSettings&) { r.reportMode = mode; });
      settings_.writeReportMode(n, mode);
      return replyOne(out);
    }
    case kGetCalPoint: {
      if (out < 9) return tooSmall();
      std::vector<uint8_t> o(9, 0);
      std::lock_guard lock(s.lock);
      const ReportState& r = s.core.report;
      if (r.pointReady) {
        o.clear();
        o.push_back(1);
        appendU32(o, r.points[r.pointIndex].x);
        appendU32(o, r.points[r.pointIndex].y);
      }
      return done(std::move(o));
    }
    case kSetCalPoint:
      if (in.size() < 3) return tooSmall();
      withSlot([&](ReportState& r, MappingSettings&) { setMultiPointCapture(r, in[1], in[2]); });
      return done();
    case kIsPenUp:
      if (out < 1) return tooSmall();
      return done({withSlot([](ReportState& r, MappingSettings&) { return static_cast<uint8_t>(r.captureDone); })});
    case kReopenComPort:
      openPort(s);
      return replyOne(out);
    case kReserved22:
      if (in.size() < 3) return tooSmall();
      return replyOne(out);
    case kGetSoundStatus: {
      if (out < 2) return tooSmall();
      std::lock_guard lock(s.lock);
      return done({static_cast<uint8_t>(s.core.report.downSound), static_cast<uint8_t>(s.core.report.upSound)});
    }
    case kGetVersion:
      if (out < 2) return tooSmall();
      return done({6, 3});
    case kGetReportMode:
      if (out < 1) return tooSmall();
      return done({withSlot([](ReportState& r, MappingSettings&) { return r.reportMode; })});
    case kReserved26:
      if (in.size() < 5) return tooSmall();
      return replyOne(out);
    case kEnableRightClick: {
      if (in.size() < 2) return tooSmall();
      const bool on = in[1] == 1;
      withSlot([&](ReportState& r, MappingSettings&) { r.rightClickEnabled = on; });
      settings_.writeRightStatus(n, on);
      return replyOne(out);
    }
    case kGetRightClick: {
      if (out < 5) return tooSmall();
      std::vector<uint8_t> o;
      appendU32(o, 400);  // the press-and-hold time is the controller's; this is a constant
      o.push_back(withSlot([](ReportState& r, MappingSettings&) { return static_cast<uint8_t>(r.rightClickEnabled); }));
      return done(std::move(o));
    }
    case kEnableDoubleClick:
    case kGetDoubleClick:
      return replyOne(out);
    case kGetComPort: {
      if (out < 1) return tooSmall();
      std::lock_guard portLock(s.portMu);
      return done({static_cast<uint8_t>(s.comPort)});
    }
    case kResetController:
      return {resetController(s), {}};
    case kSetCalibrationPoint: {
      if (in.size() < 2) return tooSmall();
      const bool started = withSlot([&](ReportState& r, MappingSettings&) { return setSinglePointCapture(r, in[1]); });
      return started ? replyOneIfRoom(out) : done();
    }
    case kGetCalibrationData: {
      if (out < 8) return tooSmall();
      std::lock_guard lock(s.lock);
      const ReportState& r = s.core.report;
      if (!r.pointReady) return done();
      std::vector<uint8_t> o;
      appendU32(o, r.points[r.pointIndex].x);
      appendU32(o, r.points[r.pointIndex].y);
      return done(std::move(o));
    }
    case kSaveCalibrationData: {
      if (in.size() < 25) return tooSmall();
      Calibration c = withSlot([](ReportState&, MappingSettings& m) { return m.calibration; });
      int32_t* fields[] = {&c.cp1x, &c.cp1y, &c.cp2x, &c.cp2y, &c.cp3x, &c.cp3y};
      for (size_t i = 0; i < 6; ++i) *fields[i] = static_cast<int32_t>(readU32(in, 1 + 4 * i));
      withSlot([&](ReportState&, MappingSettings& m) { m.calibration = c; });
      settings_.writeCalibrationReadings(n, c);
      if (isDegenerate(c) && log_)
        log_(4, "slot " + std::to_string(n) + ": the saved calibration readings lie on one line; "
                "touches map with the default calibration until a good one is saved");
      return replyOneIfRoom(out);
    }
    case kSetBasePoint: {
      if (in.size() < 9) return tooSmall();
      const auto bpx = static_cast<int32_t>(readU32(in, 1)), bpy = static_cast<int32_t>(readU32(in, 5));
      withSlot([&](ReportState&, MappingSettings& m) {
        m.calibration.bpx = bpx;
        m.calibration.bpy = bpy;
      });
      settings_.writeBasePoint(n, bpx, bpy);
      return replyOneIfRoom(out);
    }
    case kGetBasePoint: {
      if (out < 8) return tooSmall();
      const Calibration c = withSlot([](ReportState&, MappingSettings& m) { return m.calibration; });
      std::vector<uint8_t> o;
      appendU32(o, static_cast<uint32_t>(c.bpx));
      appendU32(o, static_cast<uint32_t>(c.bpy));
      return done(std::move(o));
    }
    default:  // function 32 and everything not in the table
      return {status::kInvalidDeviceRequest, {}};
  }
}

}  // namespace tpx::driver
