#include "tpx/protocol/touch_report.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace tpx::protocol {
namespace {

std::vector<uint8_t> bytesOf(std::span<const uint8_t> r) { return {r.begin(), r.end()}; }

// Reports written out by hand from the format, not from the encoder.
TEST(TouchReportTest, FiveByteReportsMatchTheFormat) {
  struct Case {
    uint16_t x, y;
    bool touching, right, lowFirst;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {
           Case{0x123, 0x456, true, false, false, {0xC0, 0x09, 0x0C, 0x22, 0x58}},
           Case{0x123, 0x456, false, true, true, {0x91, 0x0C, 0x09, 0x58, 0x22}},
           Case{4095, 0, true, false, false, {0xC0, 0x7F, 0x7C, 0x00, 0x00}},
           Case{0, 4095, false, false, true, {0x90, 0x00, 0x00, 0x7C, 0x7F}},
       }) {
    const auto r = fiveByteReport(c.x, c.y, c.touching, c.right, c.lowFirst);
    EXPECT_EQ(bytesOf(r), c.bytes) << c.x << "," << c.y;
    // Every byte after the status byte keeps bit 7 clear, so none starts a report.
    for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i] & kReportStart, 0) << i;
    // The fields read back in the order the status byte gives.
    const bool lowFirst = (r[0] & kFiveByteLowGroupFirst) != 0;
    EXPECT_EQ(fiveByteField(r[1], r[2], lowFirst) >> kFieldShift, c.x);
    EXPECT_EQ(fiveByteField(r[3], r[4], lowFirst) >> kFieldShift, c.y);
  }
}

TEST(TouchReportTest, TenByteReportsMatchTheFormat) {
  EXPECT_EQ(bytesOf(tenByteReport(4000, 17, true, true)),
            (std::vector<uint8_t>{0x55, 0x54, 0x89, 0xA0, 0x0F, 0x11, 0x00, 0x00, 0x00, 0x9C}));
  EXPECT_EQ(bytesOf(tenByteReport(0, 0, false, false)),
            (std::vector<uint8_t>{0x55, 0x54, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD7}));
}

}  // namespace
}  // namespace tpx::protocol
