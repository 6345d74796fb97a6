// Bytes in, pointer records out: framing, mapping and the report stage of one slot on one
// core, in reports per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "slot_pipeline.h"
#include "tpx/protocol/touch_report.h"

namespace tpx::driver {
namespace {

class CountingSink final : public SlotSink {
 public:
  int64_t records = 0;
  int64_t checksum = 0;
  DisplayTable table{};
  void deliver(const PointerRecord& r) override {
    ++records;
    checksum += r.lastX ^ r.lastY;
  }
  void signalDownEvent() override {}
  void signalUpEvent() override {}
  void signalRightEvent() override {}
  void writeRawReport(const std::array<uint8_t, 5>&) override {}
  void queueResponseByte(uint8_t) override {}
  void raiseModeRestore() override {}
};

// A drag across the screen: 1000 touching five-byte reports and a lift, or ten-byte ones.
std::vector<uint8_t> dragStream(bool tenByte) {
  std::vector<uint8_t> out;
  for (int i = 0; i <= 1000; ++i) {
    const int x = (i * 4) % 4096, y = 4095 - x;
    const bool touching = i < 1000;
    const auto px = static_cast<uint16_t>(x), py = static_cast<uint16_t>(y);
    if (tenByte) {
      const auto r = protocol::tenByteReport(px, py, touching, false);
      out.insert(out.end(), r.begin(), r.end());
    } else {
      const auto r = protocol::fiveByteReport(px, py, touching, false, false);
      out.insert(out.end(), r.begin(), r.end());
    }
  }
  return out;
}

void BM_BytesToRecords(benchmark::State& state) {
  const bool tenByte = state.range(0) == 2;
  const auto stream = dragStream(tenByte);
  SlotCore slot;
  slot.mapping.protocolType = static_cast<uint8_t>(state.range(0));
  slot.mapping.rotation = 1;
  CountingSink sink;
  const SlotInputs in{sink.table, false};
  for (auto _ : state) {
    // Chunks of up to 5 bytes, as the serial reader hands them over.
    for (size_t i = 0; i < stream.size(); i += 5)
      feedSlot(slot, std::span(stream).subspan(i, std::min<size_t>(5, stream.size() - i)), in, sink);
  }
  benchmark::DoNotOptimize(sink.checksum);
  state.SetItemsProcessed(sink.records);
  state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(sink.records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BytesToRecords)->Arg(0)->Arg(2)->ArgName("protocol_type");

}  // namespace
}  // namespace tpx::driver

BENCHMARK_MAIN();
