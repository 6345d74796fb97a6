// Random byte streams in random chunk sizes through one slot's framing, capture and report
// stage, in random modes. Invariants are checked, not just survival.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "response_queue.h"
#include "slot_pipeline.h"

namespace {

using namespace tpx::driver;

[[noreturn]] void broken() { std::abort(); }
void check(bool ok) {
  if (!ok) broken();
}

class CheckingSink final : public SlotSink {
 public:
  DisplayTable table{};
  ResponseQueue queue;
  size_t pushed = 0;
  bool armed = false;
  bool leftDown = false, rightDown = false;  // as the records leave them

  void deliver(const PointerRecord& r) override {
    check(r.flags == kMouseMoveAbsolute && r.unitId == 0 && r.buttonData == 0 && r.rawButtons == 0);
    check(r.buttonFlags == 0 || r.buttonFlags == kLeftButtonDown || r.buttonFlags == kLeftButtonUp ||
          r.buttonFlags == kRightButtonDown || r.buttonFlags == kRightButtonUp ||
          r.buttonFlags == (kLeftButtonUp | kRightButtonUp));
    if (r.buttonFlags & kLeftButtonDown) leftDown = true;
    if (r.buttonFlags & kLeftButtonUp) leftDown = false;
    if (r.buttonFlags & kRightButtonDown) rightDown = true;
    if (r.buttonFlags & kRightButtonUp) rightDown = false;
    check(r.lastX >= area.originX && r.lastX <= area.originX + area.extentX);
    check(r.lastY >= area.originY && r.lastY <= area.originY + area.extentY);
  }
  void signalDownEvent() override {}
  void signalUpEvent() override {}
  void signalRightEvent() override {}
  void writeRawReport(const std::array<uint8_t, 5>& bytes) override {
    check((bytes[0] & 0x90) == 0x90 && (bytes[0] & 0x01) == 0);  // a low-group-first status byte
    for (size_t i = 1; i < 5; ++i) check((bytes[i] & 0x80) == 0);
    push(bytes);
  }
  void queueResponseByte(uint8_t b) override { push(std::span<const uint8_t>(&b, 1)); }
  void raiseModeRestore() override {}

  DisplayArea area;  // the slot's display entry

  void apply(const StageEffects& e) {
    if (e.disarmManualRight) armed = false;
  }

 private:
  void push(std::span<const uint8_t> bytes) {
    queue.push(bytes);
    pushed += bytes.size();
    // The queue holds every byte queued, up to its pool.
    check(queue.count() == std::min(pushed, ResponseQueue::kPoolEntries));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  SlotCore slot;
  CheckingSink sink;
  slot.mapping.protocolType = data[0] % 5;
  slot.mapping.rotation = data[1] % 5;
  slot.report.reportMode = data[2] % 4;
  slot.report.reportingDisabled = data[3] & 1;
  slot.report.rightClickEnabled = data[3] & 2;
  slot.report.downEventSet = slot.report.upEventSet = slot.report.downSound = slot.report.upSound = data[3] & 4;
  sink.armed = data[3] & 8;
  slot.display = placementFromParameter(data[4]);
  applyPlacement(sink.table, slot.display);
  check(slot.display.position < kDisplayEntries);
  sink.area = sink.table[slot.display.position];
  switch (data[5] % 3) {
    case 1: setMultiPointCapture(slot.report, static_cast<uint8_t>(3 + 2 * (data[5] % 4)), data[5] >> 4); break;
    case 2: setSinglePointCapture(slot.report, data[5] >> 6); break;
    default: break;
  }

  size_t i = 6;
  while (i < size) {
    const size_t chunk = 1 + data[i] % 5;  // the reader hands over 1 to 5 bytes at a time
    ++i;
    const size_t n = std::min(chunk, size - i);
    sink.apply(feedSlot(slot, std::span(data + i, n), {sink.table, sink.armed}, sink));
    i += n;
    const ReportState& r = slot.report;
    check(r.pointIndex < 9 && slot.framing.position < 10);
    if (r.pointReady) {
      const CapturedPoint& p = r.points[r.pointIndex];
      check(p.x <= 4095 && p.y <= 4095);
    }
  }
  // Every button that went down comes up, at the latest when the port closes.
  sink.apply(releaseButtons(slot.report, sink.armed, sink));
  check(!sink.leftDown && !sink.rightDown);
  return 0;
}
