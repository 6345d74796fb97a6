// The control codes of the serial control device: one handler per function, found through
// the control-code table. The table's row gives the checks every code shares (device
// number, input and output lengths); a handler does only its code's effect and the
// argument checks of its own.
#include "slot_access.h"
#include "tpx/platform/log_priority.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/process/process_watch.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::driver {

namespace pc = tpx::protocol;

namespace {

uint32_t storeStatus(reg::Result r) {
  switch (r) {
    case reg::Result::Success: return status::kSuccess;
    case reg::Result::FileNotFound: return status::kObjectNameNotFound;
    case reg::Result::AccessDenied: return status::kAccessDenied;
    default: return status::kUnsuccessful;
  }
}

Completion tooSmall() { return {status::kBufferTooSmall, {}}; }
Completion done(std::vector<uint8_t> out = {}) { return {status::kSuccess, std::move(out)}; }
// A code that answers with the byte 1 needs room for it; without room the change is made
// all the same and the request fails with STATUS_BUFFER_TOO_SMALL.
Completion replyOne(uint32_t outLength) { return outLength ? done({1}) : tooSmall(); }
// A code that answers with the byte 1 only when there is room: no room is fine.
Completion replyOneIfRoom(uint32_t outLength) { return outLength ? done({1}) : done(); }

std::vector<uint8_t> u32Pair(uint32_t a, uint32_t b) {
  std::vector<uint8_t> o;
  pc::appendU32(o, a);
  pc::appendU32(o, b);
  return o;
}

// One request as its handler sees it. For a slot's code, n is its device number (checked).
struct ControlCall {
  std::span<const uint8_t> in;
  uint32_t out;
  EventSource& events;
  uint8_t n;
};

struct ControlHandlers {
  using Call = const ControlCall&;
  using Handler = Completion (*)(SlotAccess&, Call);

  // Runs fn(report, mapping) of slot n under the slot lock.
  template <class Fn>
  static auto withSlot(SlotAccess& d, uint8_t n, Fn&& fn) {
    DeviceSlot& s = d.slot(n);
    MutexLock lock(s.lock);
    return fn(s.core.report, s.core.mapping);
  }
  static DeviceSlot& slot(SlotAccess& d, Call c) { return d.slot(c.n); }

  // Slot settings.
  static Completion setRotation(SlotAccess& d, Call c) {
    withSlot(d, c.n, [&](ReportState&, MappingSettings& m) { m.rotation = c.in[1]; });
    const uint32_t st = storeStatus(d.settings().writeRotation(c.n, c.in[1]));
    if (c.out == 0) return tooSmall();
    return st == status::kSuccess ? done({1}) : Completion{st, {}};
  }
  static Completion getRotation(SlotAccess& d, Call c) {
    return done({withSlot(d, c.n, [](ReportState&, MappingSettings& m) { return m.rotation; })});
  }
  static Completion disableReport(SlotAccess& d, Call c) {
    const uint8_t v = c.in[1];
    withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { r.reportingDisabled = v == 1 || v == 2; });
    d.settings().writeDisableReport(c.n, v == 1 || v == 2 ? v : 0);
    return replyOne(c.out);
  }
  static Completion getReportStatus(SlotAccess& d, Call c) {
    return done(
        {withSlot(d, c.n, [](ReportState& r, MappingSettings&) { return static_cast<uint8_t>(r.reportingDisabled); })});
  }
  static Completion enableUpSound(SlotAccess& d, Call c) {
    const bool on = c.in[1] == 1;
    withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { r.upSound = on; });
    d.settings().writeUpSound(c.n, on);
    return replyOne(c.out);
  }
  static Completion enableDownSound(SlotAccess& d, Call c) {
    const bool on = c.in[1] == 1;
    withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { r.downSound = on; });
    d.settings().writeDownSound(c.n, on);
    return replyOne(c.out);
  }
  static Completion getSoundStatus(SlotAccess& d, Call c) {
    return withSlot(d, c.n, [](ReportState& r, MappingSettings&) {
      return done({static_cast<uint8_t>(r.downSound), static_cast<uint8_t>(r.upSound)});
    });
  }
  static Completion setReportMode(SlotAccess& d, Call c) {
    const uint8_t mode = c.in[1] == pc::kDesktopMode || c.in[1] == pc::kButtonMode ? c.in[1] : pc::kDrawingMode;
    withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { r.reportMode = mode; });
    d.settings().writeReportMode(c.n, mode);
    return replyOne(c.out);
  }
  static Completion getReportMode(SlotAccess& d, Call c) {
    return done({withSlot(d, c.n, [](ReportState& r, MappingSettings&) { return r.reportMode; })});
  }
  static Completion enableRightClick(SlotAccess& d, Call c) {
    const bool on = c.in[1] == 1;
    withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { r.rightClickEnabled = on; });
    d.settings().writeRightStatus(c.n, on);
    return replyOne(c.out);
  }
  static Completion getRightClick(SlotAccess& d, Call c) {
    std::vector<uint8_t> o;
    pc::appendU32(o, 400);  // the press-and-hold time is the controller's; this is a constant
    o.push_back(
        withSlot(d, c.n, [](ReportState& r, MappingSettings&) { return static_cast<uint8_t>(r.rightClickEnabled); }));
    return done(std::move(o));
  }
  static Completion getVersion(SlotAccess&, Call) { return done({6, 3}); }
  // Double click, and the two reserved codes: nothing to do but answer.
  static Completion noEffect(SlotAccess&, Call c) { return replyOne(c.out); }

  // Event handles. A slot's down or up event is refused while the process that handed
  // the first one over lives; once that process has ended (a restarted event service), a
  // new one takes its place. An event whose owner is unknown is kept for good.
  static Completion setSlotEvent(SlotAccess& d, Call c, bool down) {
    DeviceSlot& s = slot(d, c);
    MutexLock lock(s.lock);
    bool& set = down ? s.core.report.downEventSet : s.core.report.upEventSet;
    UniqueFd& owner = down ? s.downOwner : s.upOwner;
    if (set && !(owner.valid() && processEnded(owner.get()))) return {status::kUnsuccessful, {}};
    UniqueFd fd = c.events.takeEventFd(0);
    if (!isEventFd(fd.get())) return {status::kInvalidHandle, {}};
    (down ? s.downEvent : s.upEvent) = std::move(fd);
    owner = watchProcess(c.events.requesterPid());
    set = true;
    return done();
  }
  static Completion setDownEvent(SlotAccess& d, Call c) { return setSlotEvent(d, c, true); }
  static Completion setUpEvent(SlotAccess& d, Call c) { return setSlotEvent(d, c, false); }

  // The serial link and the response queue.
  static Completion changeComPort(SlotAccess& d, Call c) {
    const uint32_t port = pc::readU32(c.in, 1);
    if (port < 1 || port > 16) return tooSmall();
    DeviceSlot& s = slot(d, c);
    d.setPort(s, port, pc::readU32(c.in, 5));
    const uint8_t type = c.in.size() >= 13 && c.in[9] <= 4 ? c.in[9] : 0;
    withSlot(d, c.n, [&](ReportState&, MappingSettings& m) { m.protocolType = type; });
    d.openPort(s);  // only when the slot has no attached port
    return replyOne(c.out);
  }
  static Completion closeComPort(SlotAccess& d, Call c) {
    d.closePort(slot(d, c));
    return done();
  }
  static Completion reopenComPort(SlotAccess& d, Call c) {
    d.openPort(slot(d, c));
    return replyOne(c.out);
  }
  static Completion getComPort(SlotAccess& d, Call c) { return done({static_cast<uint8_t>(d.comPort(slot(d, c)))}); }
  static Completion writeBuffer(SlotAccess& d, Call c) {
    DeviceSlot& s = slot(d, c);
    if (!s.portOpen) return tooSmall();
    // A line that does not take the frame in time answers so (STATUS_IO_TIMEOUT).
    const uint32_t st = d.writeBytes(s, c.in.subspan(1));
    return st == status::kSuccess ? done() : Completion{st, {}};
  }
  static Completion readBuffer(SlotAccess& d, Call c) {
    std::vector<uint8_t> bytes(c.out);
    bytes.resize(slot(d, c).queue.take(bytes));
    return done(std::move(bytes));
  }
  static Completion readLength(SlotAccess& d, Call c) {
    std::vector<uint8_t> o;
    pc::appendU32(o, slot(d, c).queue.count());
    return done(std::move(o));
  }
  static Completion flushReadBuffer(SlotAccess& d, Call c) {
    slot(d, c).queue.clear();
    return done();
  }
  static Completion resetController(SlotAccess& d, Call c) { return {d.resetController(slot(d, c)), {}}; }

  // Point capture and calibration.
  static Completion getCalPoint(SlotAccess& d, Call c) {
    return withSlot(d, c.n, [](ReportState& r, MappingSettings&) {
      if (!r.pointReady) return done(std::vector<uint8_t>(9, 0));
      std::vector<uint8_t> o{1};
      pc::appendU32(o, r.points[r.pointIndex].x);
      pc::appendU32(o, r.points[r.pointIndex].y);
      return done(std::move(o));
    });
  }
  static Completion setCalPoint(SlotAccess& d, Call c) {
    withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { setMultiPointCapture(r, c.in[1], c.in[2]); });
    return done();
  }
  static Completion isPenUp(SlotAccess& d, Call c) {
    return done(
        {withSlot(d, c.n, [](ReportState& r, MappingSettings&) { return static_cast<uint8_t>(r.captureDone); })});
  }
  static Completion setCalibrationPoint(SlotAccess& d, Call c) {
    const bool started =
        withSlot(d, c.n, [&](ReportState& r, MappingSettings&) { return setSinglePointCapture(r, c.in[1]); });
    return started ? replyOneIfRoom(c.out) : done();
  }
  static Completion getCalibrationData(SlotAccess& d, Call c) {
    return withSlot(d, c.n, [](ReportState& r, MappingSettings&) {
      if (!r.pointReady) return done();
      return done(u32Pair(r.points[r.pointIndex].x, r.points[r.pointIndex].y));
    });
  }
  static Completion saveCalibrationData(SlotAccess& d, Call c) {
    // The readings change in one section with the slot lock, so a base point set meanwhile
    // is kept.
    const Calibration cal = withSlot(d, c.n, [&](ReportState&, MappingSettings& m) {
      int32_t* fields[] = {&m.calibration.cp1x, &m.calibration.cp1y, &m.calibration.cp2x,
                           &m.calibration.cp2y, &m.calibration.cp3x, &m.calibration.cp3y};
      for (size_t i = 0; i < 6; ++i) *fields[i] = pc::readI32(c.in, 1 + 4 * i);
      return m.calibration;
    });
    d.settings().writeCalibrationReadings(c.n, cal);
    if (isDegenerate(cal))
      d.log(kLogWarning, "slot " + std::to_string(c.n) +
                             ": the saved calibration readings lie on one line; "
                             "touches map with the default calibration until a good one is saved");
    return replyOneIfRoom(c.out);
  }
  static Completion setBasePoint(SlotAccess& d, Call c) {
    const int32_t bpx = pc::readI32(c.in, 1), bpy = pc::readI32(c.in, 5);
    withSlot(d, c.n, [&](ReportState&, MappingSettings& m) {
      m.calibration.bpx = bpx;
      m.calibration.bpy = bpy;
    });
    d.settings().writeBasePoint(c.n, bpx, bpy);
    return replyOneIfRoom(c.out);
  }
  static Completion getBasePoint(SlotAccess& d, Call c) {
    const Calibration cal = withSlot(d, c.n, [](ReportState&, MappingSettings& m) { return m.calibration; });
    return done(u32Pair(static_cast<uint32_t>(cal.bpx), static_cast<uint32_t>(cal.bpy)));
  }

  // The whole touch device: display query, display table, manual right click.
  static Completion askDisplay(SlotAccess& d, Call c) {
    d.shared().askDisplay(c.in[0]);
    return replyOne(c.out);
  }
  static Completion queryDisplay(SlotAccess& d, Call) {
    const auto a = d.shared().queryDisplay();
    return done({a.begin(), a.end()});
  }
  static Completion setDisplayArea(SlotAccess& d, Call c) {
    const uint8_t index = c.in[0];
    if (index < 1 || index > kDisplayEntries) return done({0});
    d.shared().setDisplayEntry(
        index - 1u, {pc::readI32(c.in, 1), pc::readI32(c.in, 5), pc::readI32(c.in, 9), pc::readI32(c.in, 13)});
    return done({1});
  }
  static Completion setManualRightClick(SlotAccess& d, Call c) {
    d.shared().armManualRight(c.in[0] == 1);
    return replyOneIfRoom(c.out);
  }
  static Completion setManualRightEvent(SlotAccess& d, Call c) {
    UniqueFd fd = c.events.takeEventFd(0);
    if (!isEventFd(fd.get())) return {status::kInvalidHandle, {}};
    d.shared().setManualRightEvent(std::move(fd));
    return done();
  }

  struct Entry {
    pc::TouchFunction function;
    Handler handler;
  };
  static constexpr Entry kEntries[] = {
      {pc::kSetRotation, setRotation},
      {pc::kDisableReport, disableReport},
      {pc::kSetDownEvent, setDownEvent},
      {pc::kSetUpEvent, setUpEvent},
      {pc::kGetRotation, getRotation},
      {pc::kEnableUpSound, enableUpSound},
      {pc::kEnableDownSound, enableDownSound},
      {pc::kGetReportStatus, getReportStatus},
      {pc::kChangeComPort, changeComPort},
      {pc::kCloseComPort, closeComPort},
      {pc::kWriteBuffer, writeBuffer},
      {pc::kReadBuffer, readBuffer},
      {pc::kReadLength, readLength},
      {pc::kFlushReadBuffer, flushReadBuffer},
      {pc::kSetReportMode, setReportMode},
      {pc::kGetCalPoint, getCalPoint},
      {pc::kSetCalPoint, setCalPoint},
      {pc::kIsPenUp, isPenUp},
      {pc::kReopenComPort, reopenComPort},
      {pc::kReserved22, noEffect},
      {pc::kGetSoundStatus, getSoundStatus},
      {pc::kGetVersion, getVersion},
      {pc::kGetReportMode, getReportMode},
      {pc::kReserved26, noEffect},
      {pc::kEnableRightClick, enableRightClick},
      {pc::kGetRightClick, getRightClick},
      {pc::kEnableDoubleClick, noEffect},
      {pc::kGetDoubleClick, noEffect},
      {pc::kGetComPort, getComPort},
      {pc::kResetController, resetController},
      {pc::kAskDisplay, askDisplay},
      {pc::kQueryDisplay, queryDisplay},
      {pc::kSetDisplayArea, setDisplayArea},
      {pc::kSetCalibrationPoint, setCalibrationPoint},
      {pc::kGetCalibrationData, getCalibrationData},
      {pc::kSaveCalibrationData, saveCalibrationData},
      {pc::kSetManualRightClick, setManualRightClick},
      {pc::kSetManualRightEvent, setManualRightEvent},
      {pc::kSetBasePoint, setBasePoint},
      {pc::kGetBasePoint, getBasePoint},
  };

  // Every row has exactly one handler and every handler a row (function numbers only: a
  // comparison of function addresses is no constant expression under the sanitizers).
  static constexpr bool handlersMatchTable() {
    for (const pc::ControlCode& row : pc::kControlCodes) {
      size_t handlers = 0;
      for (const Entry& e : kEntries) handlers += e.function == row.function;
      if (handlers != 1) return false;
    }
    return std::size(kEntries) == pc::kControlCodes.size();
  }

  // The handlers indexed by function number.
  static constexpr std::array<Handler, pc::kLastFunction + 1> kByFunction = [] {
    std::array<Handler, pc::kLastFunction + 1> h{};
    for (const Entry& e : kEntries) h[e.function] = e.handler;
    return h;
  }();
};

static_assert(ControlHandlers::handlersMatchTable(), "a control code without a handler, or a handler without a row");

}  // namespace

bool addressesASlot(uint32_t code, std::span<const uint8_t> in) {
  const pc::ControlCode* row = pc::findControlCode(code);
  return (row && row->deviceWide) || (!in.empty() && in[0] < kSlotCount);
}

Completion executeControl(SlotAccess& device, uint32_t code, std::span<const uint8_t> in, uint32_t out,
                          EventSource& events) {
  const pc::ControlCode* row = pc::findControlCode(code);
  if (!row || !addressesASlot(code, in)) return {status::kInvalidDeviceRequest, {}};
  const auto outside = [](size_t length, uint32_t min, uint32_t max) {
    return length < min || (max != pc::kNoLimit && length > max);
  };
  if (outside(in.size(), row->minInput, row->maxInput) || outside(out, row->minOutput, row->maxOutput))
    return tooSmall();
  const ControlCall call{in, out, events, row->deviceWide ? uint8_t{0} : in[0]};
  return ControlHandlers::kByFunction[row->function](device, call);
}

}  // namespace tpx::driver
