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
      {"GP10", frame("0800")},  // the centre
      {"GP11", frame("0800")},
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

constexpr uint8_t protocolTypeOf(ReportFormat f) { return static_cast<uint8_t>(f); }

// The sample the driver decodes from a report.
driver::TouchSample decoded(const ControllerModel& m, const std::vector<uint8_t>& report) {
  Collector col;
  driver::FramingState st;
  driver::feed(st, protocolTypeOf(m.format()), report, col);
  EXPECT_EQ(col.samples.size(), 1u);
  return col.samples.empty() ? driver::TouchSample{} : col.samples[0];
}

// The raw point the driver maps, Y turned back for the turned-Y format.
std::pair<int, int> rawPoint(const ControllerModel& m, int x, int y) {
  const auto s = decoded(m, m.encodeReport(x, y, true, false));
  return {s.x, m.format() == ReportFormat::FiveByteTurnedY ? 4095 - s.y : s.y};
}

// A table written as a linearity run writes it: each entry the capture value the driver
// took from the controller's reports at that entry's target ("SP10xxxx" to "SP21yyyy",
// centre first, then the ring from the right middle). It takes effect with "PL"; the
// factory defaults undo it. Here the sensor read every point 100 units too far right, so
// every reading is the target + 100 in x.
TEST(ControllerModelTest, TheLinearityTableWrittenAppliesFromPlOn) {
  for (const auto format : {ReportFormat::FiveByteHighFirst, ReportFormat::FiveByteLowFirst, ReportFormat::TenByte,
                            ReportFormat::FiveByteTurnedY}) {
    SCOPED_TRACE(formatName(format));
    ControllerModel m(kDefaultIdWord, format);
    const auto& targets = linearityTargets();
    std::vector<std::string> frames;
    for (size_t e = 0; e < targets.size(); ++e) {
      // What the driver captures at the reading (a report of the still untouched table).
      const auto s = decoded(m, m.encodeReport(targets[e].x + 100, targets[e].y, true, false));
      char text[16];
      std::snprintf(text, sizeof text, "SP%02X%04X", unsigned(kLinearityFirst + 2 * e), unsigned{s.captureX});
      frames.emplace_back(text);
      std::snprintf(text, sizeof text, "SP%02X%04X", unsigned(kLinearityFirst + 2 * e + 1), unsigned{s.captureY});
      frames.emplace_back(text);
    }
    for (const auto& f : frames) ASSERT_EQ(replyTo(m, f), frame("0")) << f;
    EXPECT_EQ(rawPoint(m, 1200, 700), std::pair(1200, 700));  // not stored yet
    ASSERT_EQ(replyTo(m, "PL"), frame("0"));
    EXPECT_EQ(rawPoint(m, 1200, 700), std::pair(1100, 700));
    EXPECT_EQ(rawPoint(m, 3000, 3500), std::pair(2900, 3500));
    ASSERT_EQ(replyTo(m, "RD"), frame("0"));
    EXPECT_EQ(rawPoint(m, 1200, 700), std::pair(1200, 700));
  }
}

// The factory table changes no point in any format, and keeps its meaning when the
// format changes.
TEST(ControllerModelTest, TheFactoryTableChangesNothing) {
  ControllerModel m;
  for (const auto format : {ReportFormat::TenByte, ReportFormat::FiveByteTurnedY, ReportFormat::FiveByteHighFirst}) {
    m.setFormat(format);
    for (const auto& [x, y] : {std::pair{0, 0}, {4095, 4095}, {1234, 3210}, {2048, 17}, {128, 3968}})
      EXPECT_EQ(rawPoint(m, x, y), std::pair(x, y)) << formatName(format);
  }
}

TEST(LinearityTest, ReadingsAreReportedAsThePointsTheyStandFor) {
  const LinearityTable& plain = linearityTargets();
  // Each quarter its own distortion: the upper-left corner read at (328, 228), the lower
  // right at (3768, 3868), the centre at (2148, 1948); the rest as the targets.
  LinearityTable bent = plain;
  bent[4] = {328, 228};
  bent[8] = {3768, 3868};
  bent[0] = {2148, 1948};
  struct Case {
    const LinearityTable* table;
    int x, y;
    GridReading want;
  } cases[] = {
      {&plain, 1234, 3210, {1234, 3210}},
      {&plain, 0, 4095, {0, 4095}},  // beyond the border readings, carried on
      {&bent, 328, 228, {128, 128}},
      {&bent, 3768, 3868, {3968, 3968}},
      {&bent, 2148, 1948, {2048, 2048}},
      {&bent, 3968, 128, {3968, 128}},    // an undistorted corner stays
      {&bent, 1163, 1088, {1088, 1088}},  // halfway between the upper left and the centre
      {&bent, 2983, 2958, {3008, 3008}},  // halfway between the centre and the lower right
      {&bent, 0, 0, {0, 0}},              // clamped
  };
  for (const auto& c : cases) EXPECT_EQ(applyLinearity(*c.table, c.x, c.y), c.want) << c.x << "," << c.y;
}

}  // namespace
}  // namespace tpx::sim
