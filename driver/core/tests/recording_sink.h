// A slot sink for tests: every output becomes one line of a log, in order.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "slot_pipeline.h"
#include "tpx/protocol/touch_report.h"

namespace tpx::driver::testing {

class RecordingSink final : public SlotSink {
 public:
  std::vector<std::string> log;
  std::vector<uint8_t> queued;
  std::vector<PointerRecord> records;
  std::vector<TouchSeen> seen;  // what a watcher would see
  int modeRestores = 0;
  bool armed = false;
  DisplayTable table{};

  void deliver(const PointerRecord& r) override {
    records.push_back(r);
    log.push_back(describe(r));
  }
  void touchSeen(const TouchSeen& t) override { seen.push_back(t); }
  void signalDownEvent() override { log.push_back("down-event"); }
  void signalUpEvent() override { log.push_back("up-event"); }
  void signalRightEvent() override { log.push_back("right-event"); }
  void writeRawReport(const std::array<uint8_t, 5>& bytes) override {
    queued.insert(queued.end(), bytes.begin(), bytes.end());
    log.push_back("raw");
  }
  void queueResponseByte(uint8_t b) override { queued.push_back(b); }
  void raiseModeRestore() override { ++modeRestores; }

  // The slot's bytes as the touch device hands them over: its display table and manual
  // right click (table, armed) read before, the effects carried out after (a lift seen
  // is logged as "lift").
  void feed(SlotCore& slot, std::span<const uint8_t> bytes) { apply(feedSlot(slot, bytes, {table, armed}, *this)); }
  // The port closes under a touch.
  void release(ReportState& st) { apply(releaseButtons(st, armed, *this)); }

  // "move", or the record's buttons joined by '+' (a lift can release both).
  static std::string describe(const PointerRecord& r) {
    static constexpr std::pair<uint16_t, const char*> kNames[] = {{kLeftButtonDown, "left-down"},
                                                                  {kLeftButtonUp, "left-up"},
                                                                  {kRightButtonDown, "right-down"},
                                                                  {kRightButtonUp, "right-up"}};
    std::string out;
    for (const auto& [flag, name] : kNames)
      if (r.buttonFlags & flag) out += (out.empty() ? "" : "+") + std::string(name);
    return out.empty() ? "move" : out;
  }

  void apply(const StageEffects& e) {
    if (e.liftSeen) log.push_back("lift");
    if (e.disarmManualRight) armed = false;
  }

  // The log without the lift markers, which only matter to display-query tests.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l != "lift") out.push_back(l);
    return out;
  }
};

// A five-byte report in high-group-first order for raw position (x, y).
inline std::vector<uint8_t> fiveByteReport(int x, int y, bool touching, bool right = false) {
  const auto r = protocol::fiveByteReport(static_cast<uint16_t>(x), static_cast<uint16_t>(y), touching, right, false);
  return {r.begin(), r.end()};
}

// A ten-byte report; status bit 0 touching, bit 2 lifted, bit 3 right.
inline std::vector<uint8_t> tenByteReport(int x, int y, bool touching, bool right = false) {
  const auto r = protocol::tenByteReport(static_cast<uint16_t>(x), static_cast<uint16_t>(y), touching, right);
  return {r.begin(), r.end()};
}

}  // namespace tpx::driver::testing
