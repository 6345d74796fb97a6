#include "report_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "recording_sink.h"

namespace tpx::driver {
namespace {

using testing::fiveByteReport;
using testing::tenByteReport;

struct Collector final : DecoderSink {
  std::vector<TouchSample> samples;
  std::vector<uint8_t> queued;
  int restores = 0;
  void completeReport(const TouchSample& s) override { samples.push_back(s); }
  void queueResponseByte(uint8_t b) override { queued.push_back(b); }
  void raiseModeRestore() override { ++restores; }
};

Collector feedAll(const std::vector<uint8_t>& bytes, uint8_t protocolType, size_t chunk = 5) {
  Collector c;
  FramingState st;
  for (size_t i = 0; i < bytes.size(); i += chunk)
    feed(st, protocolType, std::span(bytes).subspan(i, std::min(chunk, bytes.size() - i)), c);
  return c;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FiveByteDecoderTest, DecodesBothGroupOrdersAndCaptureValues) {
  auto c = feedAll({0xC0, 0x12, 0x34, 0x05, 0x06}, 0);
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].x, 589);
  EXPECT_EQ(c.samples[0].y, 161);
  EXPECT_TRUE(c.samples[0].touching);
  EXPECT_FALSE(c.samples[0].lifted);
  EXPECT_FALSE(c.samples[0].right);

  // The same fields low group first (bit 4), lifted, with the right indicator.
  c = feedAll({0x91, 0x34, 0x12, 0x06, 0x05}, 0);
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].x, 589);
  EXPECT_EQ(c.samples[0].y, 161);
  EXPECT_TRUE(c.samples[0].lifted);
  EXPECT_TRUE(c.samples[0].right);

  // Capture values: field 0 -> 2048, 8192 -> 0, 8184 -> 4094.
  struct Case {
    uint16_t field;
    uint16_t capture;
  };
  for (const Case k : {Case{0, 2048}, Case{8192, 0}, Case{8184, 4094}, Case{16383, 2046}}) {
    c = feedAll({0xC0, static_cast<uint8_t>(k.field >> 7), static_cast<uint8_t>(k.field & 0x7F), 0, 0}, 0);
    ASSERT_EQ(c.samples.size(), 1u);
    EXPECT_EQ(c.samples[0].captureX, k.capture) << k.field;
    EXPECT_EQ(c.samples[0].x, k.field >> 2);
  }
}

TEST(FiveByteDecoderTest, FramesTheSameWhateverTheChunksAndRestartsOnAStatusByte) {
  const auto stream = concat({{0x00, 0x00},
                              fiveByteReport(100, 200, true),
                              {0x01, 'A', 0x00},
                              {0xC0, 0x10},
                              fiveByteReport(4095, 0, true),
                              {0x7F},
                              fiveByteReport(300, 400, false)});
  for (size_t chunk = 1; chunk <= 5; ++chunk) {
    const auto c = feedAll(stream, 1, chunk);
    ASSERT_EQ(c.samples.size(), 3u) << chunk;
    EXPECT_EQ(c.samples[0].x, 100);
    EXPECT_EQ(c.samples[0].y, 200);
    EXPECT_EQ(c.samples[1].x, 4095);  // the partial 0xC0 0x10 was dropped
    EXPECT_EQ(c.samples[1].y, 0);
    EXPECT_EQ(c.samples[2].x, 300);
    EXPECT_TRUE(c.samples[2].lifted);
    EXPECT_EQ(c.queued, (std::vector<uint8_t>{0x01, 'A', 0x7F})) << chunk;
  }
}

TEST(FiveByteDecoderTest, NoticeRaisesModeRestoreOnceAndStillReachesTheQueue) {
  struct Case {
    std::vector<uint8_t> bytes;
    int restores;
  };
  const Case cases[] = {
      {{0x01, 'i', 'T', 0x0D}, 1},
      {{0x01, 0x01, 'i', 'T', 0x0D}, 0},  // the second SOH is not a new start
      {{0x01, 'i', 'T', 0x0D, 0x01, 'i', 'T', 0x0D}, 2},
      {{0x01, 'i', 'X', 0x0D}, 0},
      {{0x01, 'i', 'T', 'T', 0x0D}, 0},
  };
  for (const auto& k : cases) {
    const auto c = feedAll(concat({fiveByteReport(1, 1, true), k.bytes, fiveByteReport(2, 2, false)}), 0, 1);
    EXPECT_EQ(c.restores, k.restores);
    EXPECT_EQ(c.queued, k.bytes);
    EXPECT_EQ(c.samples.size(), 2u);
  }
  // A report between the notice's bytes does not disturb it.
  const auto c = feedAll(concat({{0x01, 'i'}, fiveByteReport(5, 5, true), {'T', 0x0D}}), 0, 1);
  EXPECT_EQ(c.restores, 1);
}

TEST(TenByteDecoderTest, DecodesReportsAndPassesRepliesThrough) {
  auto c = feedAll(tenByteReport(4000, 17, true, true), 2, 3);
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].format, ReportFormat::TenByte);
  EXPECT_EQ(c.samples[0].x, 4000);
  EXPECT_EQ(c.samples[0].y, 17);
  EXPECT_EQ(c.samples[0].captureX, 4000);
  EXPECT_TRUE(c.samples[0].touching);
  EXPECT_TRUE(c.samples[0].right);

  // Values above 4095 are held at 4095.
  auto big = tenByteReport(0, 0, false);
  big[3] = 0xFF;
  big[4] = 0x0F;
  c = feedAll(big, 2);
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].x, 4095);
  EXPECT_TRUE(c.samples[0].lifted);

  // A SOH reply ending in CR within 10 bytes goes through whole, then a report frames.
  const std::vector<uint8_t> reply = {0x01, '0', '0', '0', '5', 0x0D};
  c = feedAll(concat({reply, tenByteReport(1, 2, true)}), 2, 4);
  EXPECT_EQ(c.queued, reply);
  EXPECT_EQ(c.samples.size(), 1u);

  // A longer reply is cut at 10 bytes; the rest is examined as report bytes.
  const std::vector<uint8_t> longReply = {0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0x0D};
  c = feedAll(concat({longReply, tenByteReport(7, 8, true)}), 2, 1);
  EXPECT_EQ(c.queued, std::vector<uint8_t>(longReply.begin(), longReply.begin() + 10));
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(c.samples[0].x, 7);
}

TEST(TenByteDecoderTest, RestartsForwardsAndDrops) {
  // 0x55 0x55: the second starts the report.
  auto c = feedAll(concat({{0x55}, tenByteReport(9, 9, true)}), 2, 1);
  EXPECT_EQ(c.samples.size(), 1u);
  EXPECT_TRUE(c.queued.empty());

  // 0x55 then another byte: a 10-byte block beginning with those two is forwarded.
  const std::vector<uint8_t> block = {0x55, 'X', 1, 2, 3, 4, 5, 6, 7, 8, 0x55};
  c = feedAll(block, 2, 1);
  EXPECT_EQ(c.queued, std::vector<uint8_t>(block.begin(), block.begin() + 10));
  EXPECT_TRUE(c.samples.empty());

  // Byte 4 or 6 above 0x0F, byte 8 not 0, status without bit 7: dropped, no output at all.
  for (int offset : {4, 6, 8, 2}) {
    auto bad = tenByteReport(2, 2, true);  // no SOH among the bytes left after the drop
    bad[static_cast<size_t>(offset)] = 0x20;
    c = feedAll(concat({bad, tenByteReport(3, 3, true)}), 2, 1);
    ASSERT_EQ(c.samples.size(), 1u) << offset;
    EXPECT_EQ(c.samples[0].x, 3) << offset;
    EXPECT_TRUE(c.queued.empty()) << offset;
  }
  // Other bytes between reports are ignored, and the ten-byte format has no notice.
  c = feedAll(concat({{0x30, 0x0D, 0x7F}, tenByteReport(4, 4, true)}), 2, 1);
  EXPECT_TRUE(c.queued.empty());
  EXPECT_EQ(c.samples.size(), 1u);
  c = feedAll({0x01, 'i', 'T', 0x0D}, 2, 1);
  EXPECT_EQ(c.restores, 0);
  EXPECT_EQ(c.queued.size(), 4u);
}

TEST(RawReportFormTest, FiveAndTenByteReportsBecomeLowGroupFirstReports) {
  // High group first with the right bit: bit 0 cleared, bit 4 set, groups swapped.
  auto c = feedAll({0xC1, 0x12, 0x34, 0x05, 0x06}, 0);
  ASSERT_EQ(c.samples.size(), 1u);
  EXPECT_EQ(rawReportForm(c.samples[0]), (std::array<uint8_t, 5>{0xD0, 0x34, 0x12, 0x06, 0x05}));
  // Already low group first: kept in order.
  c = feedAll({0x91, 0x34, 0x12, 0x06, 0x05}, 0);
  EXPECT_EQ(rawReportForm(c.samples[0]), (std::array<uint8_t, 5>{0x90, 0x34, 0x12, 0x06, 0x05}));

  // A ten-byte report: its raw form decodes back to the same position.
  for (bool touching : {true, false}) {
    c = feedAll(tenByteReport(2357, 4095, touching), 2);
    ASSERT_EQ(c.samples.size(), 1u);
    const auto raw = rawReportForm(c.samples[0]);
    EXPECT_EQ(raw[0], touching ? 0xD8 : 0x98);
    const auto back = decodeFiveByteReport(raw);
    EXPECT_EQ(back.x, 2357);
    EXPECT_EQ(back.y, 4095);
    EXPECT_EQ(back.touching, touching);
  }
}

}  // namespace
}  // namespace tpx::driver
