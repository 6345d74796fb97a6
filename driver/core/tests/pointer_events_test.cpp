#include "pointer_events.h"

#include <gtest/gtest.h>

#include "recording_sink.h"
#include "slot_pipeline.h"

namespace tpx::driver {
namespace {

using testing::fiveByteReport;
using testing::RecordingSink;
using testing::tenByteReport;
using Log = std::vector<std::string>;

class ReportStageTest : public ::testing::Test {
 protected:
  SlotCore slot;
  RecordingSink sink;

  void SetUp() override {
    slot.report.downEventSet = slot.report.upEventSet = true;
    slot.report.downSound = slot.report.upSound = true;
  }
  void touch(int reports, bool right = false) {
    for (int i = 0; i < reports; ++i) send(fiveByteReport(2048, 2048, true, right));
  }
  void lift() { send(fiveByteReport(2048, 2048, false)); }
  void send(const std::vector<uint8_t>& bytes) { feedSlot(slot, bytes, sink); }
};

TEST_F(ReportStageTest, DrawingModePressesOnTheFirstReportAndReleasesAtTheLift) {
  touch(3);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "left-down", "move", "move", "up-event", "left-up"}));
  ASSERT_EQ(sink.records.size(), 4u);
  EXPECT_EQ(sink.records[0], (PointerRecord{0, kMouseMoveAbsolute, kLeftButtonDown, 0, 0, 32775, 32759, 0}));

  // Sounds are signalled only when the event is handed over and the sound is on.
  sink.log.clear();
  slot.report.upSound = false;
  slot.report.downEventSet = false;
  touch(1);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"left-down", "left-up"}));
}

TEST_F(ReportStageTest, ControllerRightClickIsHonouredOnlyWhenEnabled) {
  touch(3, true);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "left-down", "move", "move", "up-event", "left-up"}));

  sink.log.clear();
  slot.report.rightClickEnabled = true;
  touch(3, true);
  lift();
  EXPECT_EQ(sink.actions(),
            (Log{"down-event", "right-down", "right-up", "right-up", "up-event", "right-up"}));

  // Ten-byte reports carry the indicator in bit 3.
  sink.log.clear();
  slot.mapping.protocolType = 2;
  send(tenByteReport(10, 10, true, true));
  send(tenByteReport(10, 10, false));
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "up-event", "right-up"}));
}

TEST_F(ReportStageTest, DesktopModePressesOnTheEleventhReport) {
  slot.report.reportMode = kDesktopMode;
  struct Case {
    int reports;
    Log expected;
  };
  const Log tenMoves(10, "move");
  Log fifteen(10, "move");
  fifteen.insert(fifteen.end(), {"down-event", "left-down", "move", "move", "move", "move", "up-event", "left-up"});
  Log ten = tenMoves;
  ten.insert(ten.end(), {"up-event", "left-up"});  // released though never pressed
  const Case cases[] = {
      {5, Log(6, "move")},
      {10, ten},
      {15, fifteen},
  };
  for (const auto& k : cases) {
    sink.log.clear();
    touch(k.reports);
    lift();
    EXPECT_EQ(sink.actions(), k.expected) << k.reports;
    EXPECT_EQ(slot.report.pressDelay, 0);
  }
  // In desktop mode a five-byte report's right bit counts even with right click off.
  sink.log.clear();
  touch(2, true);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "right-up", "up-event", "right-up"}));
}

TEST_F(ReportStageTest, ButtonModeGivesTwoRecordsPerReport) {
  slot.report.reportMode = kButtonMode;
  touch(1);
  EXPECT_EQ(sink.actions(), (Log{"down-event", "left-down", "up-event", "left-up"}));
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].lastX, sink.records[1].lastX);
  EXPECT_EQ(sink.records[0].lastY, sink.records[1].lastY);

  sink.log.clear();
  sink.armed = true;
  lift();  // whatever T is
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "up-event", "right-event", "right-up"}));
  EXPECT_FALSE(sink.armed);
}

TEST_F(ReportStageTest, ManualRightClickMakesTheNextTouchARightClick) {
  sink.armed = true;
  touch(3);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "move", "move", "right-event", "up-event", "right-up"}));
  EXPECT_FALSE(sink.armed);
  sink.log.clear();
  touch(1);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "left-down", "up-event", "left-up"}));
}

TEST_F(ReportStageTest, DisabledReportingQueuesRawReportsAndStillAnswersTheQuery) {
  slot.report.reportingDisabled = true;
  send({0xC1, 0x12, 0x34, 0x05, 0x06});
  lift();
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(sink.log, (Log{"raw", "lift", "raw"}));
  ASSERT_EQ(sink.queued.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(sink.queued.begin(), sink.queued.begin() + 5),
            (std::vector<uint8_t>{0xD0, 0x34, 0x12, 0x06, 0x05}));
}

TEST_F(ReportStageTest, ReportsLandInTheSlotsDisplayEntry) {
  slot.display = placementFromParameter(0x05);
  applyPlacement(sink.table, slot.display);
  touch(1);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].lastX, 65535 + 32775);
  EXPECT_EQ(sink.records[0].lastY, 32759);
}

TEST(DisplayQueryTest, FirstLiftAfterTheAskAnswersUntilTheNextAsk) {
  DisplayQuery q;
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{0, 0xFF, 0, 0}));
  askDisplay(q, 0x09);  // position echo 1, layout echo 2
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{0, 0xFF, 0, 0}));
  answerDisplayQuery(q, 2);
  answerDisplayQuery(q, 3);  // later touches do not change the answer
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{1, 2, 1, 2}));
  EXPECT_FALSE(q.asking);
  answerDisplayQuery(q, 1);
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{1, 2, 1, 2}));
  askDisplay(q, 0);
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{0, 0xFF, 0, 0}));
}

}  // namespace
}  // namespace tpx::driver
