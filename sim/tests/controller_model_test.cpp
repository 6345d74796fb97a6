#include "controller_model.h"

#include <gtest/gtest.h>

#include "coordinate_mapping.h"
#include "report_decoder.h"

namespace tpx::sim {
namespace {

std::vector<uint8_t> frame(const std::string& text) {
  std::vector<uint8_t> f(text.size() + 2);
  f.front() = 0x01;
  std::copy(text.begin(), text.end(), f.begin() + 1);
  f.back() = 0x0D;
  return f;
}

std::vector<uint8_t> replyTo(ControllerModel& m, const std::string& command) {
  const auto f = frame(command);
  std::vector<uint8_t> reply;
  // One byte at a time, as the driver writes.
  for (uint8_t b : f)
    for (auto& ex : m.receive(&b, 1)) reply = ex.reply;
  return reply;
}

TEST(ControllerModelTest, AnswersEveryCommandFrame) {
  ControllerModel m("ABCDEFGH", ReportFormat::TenByte);
  struct Case {
    const char* command;
    std::vector<uint8_t> reply;
  };
  const std::vector<uint8_t> ack = frame("0");
  const Case cases[] = {
      {"Z", {}},
      {"R", ack},
      {"PL", ack},
      {"CR", ack},
      {"iH1", ack},
      {"GP99", frame("0A05")},
      {"GP9E", frame("0000")},
      {"GP02", frame("7D00")},
      {"GP10", frame("0080")},
      {"GP11", frame("0080")},
      {"GP21", frame("0F80")},
      {"OI", frame(kVersionText)},
      {"Uu", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '0', '2'}},
      {"XX", frame("1")},
      {"GP9", frame("1")},
      {"GPzz", frame("1")},
      {"SP9912", frame("1")},
      {"SP99xx00", frame("1")},
      {"gp99", frame("1")},
  };
  for (const auto& c : cases) EXPECT_EQ(replyTo(m, c.command), c.reply) << c.command;
}

TEST(ControllerModelTest, ParametersSetGetAndFactoryDefaults) {
  ControllerModel m;
  EXPECT_EQ(replyTo(m, "SP991E05"), frame("0"));
  EXPECT_EQ(replyTo(m, "GP99"), frame("1E05"));
  EXPECT_EQ(replyTo(m, "SP9E0005"), frame("0"));
  EXPECT_EQ(m.parameter(0x9E), 0x0005);
  EXPECT_EQ(replyTo(m, "RD"), frame("0"));
  EXPECT_EQ(replyTo(m, "GP99"), frame("0A05"));
  EXPECT_EQ(m.rightClickTimeMs(), 1000);
}

TEST(ControllerModelTest, ReportModesFollowTheModeCommands) {
  ControllerModel m;
  EXPECT_EQ(m.reportMode(), ReportMode::Drawing);
  replyTo(m, "MP");
  EXPECT_EQ(m.reportMode(), ReportMode::Button);
  replyTo(m, "MI");
  EXPECT_EQ(m.reportMode(), ReportMode::Inactive);
  replyTo(m, "MS");
  EXPECT_EQ(m.reportMode(), ReportMode::Drawing);
}

TEST(ControllerModelTest, BrokenFramesAreIgnored) {
  ControllerModel m;
  std::vector<uint8_t> bytes = {'G', 'P', 0x0D};  // no SOH
  auto more = frame("GP99");
  bytes.insert(bytes.end(), {0x01, 'G', 'P'});  // cut by a new SOH
  bytes.insert(bytes.end(), more.begin(), more.end());
  bytes.push_back(0x01);
  bytes.insert(bytes.end(), 40, 'A');  // over-long
  bytes.push_back(0x0D);
  const auto exchanges = m.receive(bytes.data(), bytes.size());
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].command, "GP99");
}

// The driver's decoder is the judge of the reports the controller sends.
struct Collector final : driver::DecoderSink {
  std::vector<driver::TouchSample> samples;
  void completeReport(const driver::TouchSample& s) override { samples.push_back(s); }
  void queueResponseByte(uint8_t) override {}
  void raiseModeRestore() override {}
};

TEST(ControllerModelTest, ReportsDecodeToTheIntendedRawPointInEveryFormat) {
  struct Case {
    ReportFormat format;
    uint8_t protocolType;
  };
  for (const auto& c : {Case{ReportFormat::FiveByteHighFirst, 0}, Case{ReportFormat::FiveByteLowFirst, 1},
                        Case{ReportFormat::TenByte, 2}, Case{ReportFormat::FiveByteTurnedY, 3}}) {
    ControllerModel m(kDefaultIdWord, c.format);
    const auto id = replyTo(m, "Uu");
    ASSERT_EQ(id.size(), 10u);
    EXPECT_EQ(id[9] - '0', c.protocolType);
    for (const auto& [x, y] : {std::pair{0, 0}, {4095, 4095}, {1234, 3210}, {2048, 17}}) {
      Collector col;
      driver::FramingState st;
      const auto touch = m.encodeReport(x, y, true, true);
      const auto lift = m.encodeReport(x, y, false, false);
      driver::feed(st, c.protocolType, touch, col);
      driver::feed(st, c.protocolType, lift, col);
      ASSERT_EQ(col.samples.size(), 2u);
      const auto& s = col.samples[0];
      EXPECT_EQ(s.x, x);
      // Type 3 sends Y turned over; the driver's mapping turns it back.
      EXPECT_EQ(s.y, c.format == ReportFormat::FiveByteTurnedY ? 4095 - y : y);
      EXPECT_TRUE(s.touching && s.right);
      EXPECT_TRUE(col.samples[1].lifted);
    }
  }
}

}  // namespace
}  // namespace tpx::sim
