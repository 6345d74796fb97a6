/*
 * Sends report bytes through feedSlot into a RecordingSink and compares the log of signals and
 * button records with the expected one. Slot and sink live for a whole test, so button state,
 * press delay and the armed right click carry over from one step to the next. Tests that loop over
 * cases therefore clear the log, or replace slot and sink, before a case. The last test needs no
 * slot and works on a DisplayQuery alone.
 */
#include "pointer_events.h"

#include <gtest/gtest.h>

#include <string_view>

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

  // Without both the event and the sound set, "down-event" and "up-event" would be missing from
  // the logs. A test that replaces the slot loses these settings and has to call this again if it
  // needs them.
  void SetUp() override {
    slot.report.downEventSet = slot.report.upEventSet = true;
    slot.report.downSound = slot.report.upSound = true;
  }
  void touch(int reports, bool right = false) {
    for (int i = 0; i < reports; ++i) send(fiveByteReport(2048, 2048, true, right));
  }
  void lift() { send(fiveByteReport(2048, 2048, false)); }
  void send(const std::vector<uint8_t>& bytes) { sink.feed(slot, bytes); }
  // One letter per step: 't' touching report, 'r' one with the right indicator, 'l' lift,
  // 'a' the manual right click armed. Positions walk so that each report is told apart.
  void play(std::string_view steps) {
    int x = 1000;
    for (char c : steps) {
      if (c == 'a')
        sink.armed = true;
      else
        send(fiveByteReport(x += 10, 2048, c != 'l', c == 'r'));
    }
  }
  // Buttons a run of records leaves down.
  static std::string stillDown(const std::vector<PointerRecord>& records) {
    bool left = false, right = false;
    // A release with no press before it changes nothing here, which matters because the report
    // stage may send right-up more than once for one press.
    for (const auto& r : records) {
      if (r.buttonFlags & kLeftButtonDown) left = true;
      if (r.buttonFlags & kLeftButtonUp) left = false;
      if (r.buttonFlags & kRightButtonDown) right = true;
      if (r.buttonFlags & kRightButtonUp) right = false;
    }
    return std::string(left ? "left " : "") + (right ? "right" : "");
  }
};

TEST_F(ReportStageTest, DrawingModePressesOnTheFirstReportAndReleasesAtTheLift) {
  touch(3);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "left-down", "move", "move", "up-event", "left-up"}));
  ASSERT_EQ(sink.records.size(), 4u);
  // Raw (2048, 2048) becomes (2048, 2047) under the default calibration. Scaled by 65535 / 4095
  // and cut to whole numbers, that gives 32775 and 32759, hence the unequal coordinates.
  EXPECT_EQ(sink.records[0], (PointerRecord{0, kMouseMoveAbsolute, kLeftButtonDown, 0, 0, 32775, 32759, 0}));

  // Sounds are signalled only when the event is handed over and the sound is on.
  sink.log.clear();
  // Each side lacks one of the two conditions: the lift has its event but no sound, the press its
  // sound but no event. The records still come.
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
  // The first report presses and each of the two after it already releases, so the right-up at the
  // lift is the third one.
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "right-up", "right-up", "up-event", "right-up"}));

  // Ten-byte reports carry the indicator in bit 3.
  sink.log.clear();
  // Right click is still enabled from above. The format changes between whole reports, so no
  // half-framed bytes are carried into the other format.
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
  // Five touches and a lift are six plain moves. With ten, the lift sends a release although the
  // press would only come with the eleventh report. With fifteen, the eleventh presses and the
  // last four move.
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
    // A delay left over from one case would make the next one press too early.
    EXPECT_EQ(slot.report.pressDelay, 0);
  }
  // In desktop mode a five-byte report's right bit counts even with right click off.
  sink.log.clear();
  touch(2, true);
  lift();
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "right-up", "up-event", "right-up"}));
}

TEST_F(ReportStageTest, ButtonsHeldTogetherComeUpTogetherAtTheLift) {
  slot.report.rightClickEnabled = true;
  const Log tenMoves(10, "move");
  struct Case {
    const char* name;
    uint8_t mode;
    std::string steps;
    Log expected;
  };
  // In "ttrrl" the first r presses right while left is held and the second r already releases it.
  // The lift still names both buttons in a single record, so right gets a second release.
  const Case cases[] = {
      {"press and hold",
       kDrawingMode,
       "ttrrl",
       {"down-event", "left-down", "move", "down-event", "right-down", "right-up", "up-event", "left-up+right-up"}},
      {"right indicator dropped while held",
       kDrawingMode,
       "rrtl",
       {"down-event", "right-down", "right-up", "down-event", "left-down", "up-event", "left-up+right-up"}},
      {"manual right click armed during a press",
       kDrawingMode,
       "tattl",
       {"down-event", "left-down", "down-event", "right-down", "move", "right-event", "up-event", "left-up+right-up"}},
      {"desktop press and hold", kDesktopMode, std::string(11, 't') + "rl",
       [&] {
         // Eleven t steps are ten moves and the left press; the r after them then presses right on
         // top of the held left button.
         Log l = tenMoves;
         l.insert(l.end(), {"down-event", "left-down", "down-event", "right-down", "up-event", "left-up+right-up"});
         return l;
       }()},
      {"desktop right then the eleventh report", kDesktopMode, "r" + std::string(11, 't') + "l",
       [&] {
         // The r presses right at once but does not count towards the delay: ten t steps still
         // pass as moves before the eleventh presses left.
         Log l{"down-event", "right-down"};
         l.insert(l.end(), tenMoves.begin(), tenMoves.end());
         l.insert(l.end(), {"down-event", "left-down", "up-event", "left-up+right-up"});
         return l;
       }()},
  };
  for (const auto& k : cases) {
    sink.log.clear();
    sink.records.clear();
    slot.report.reportMode = k.mode;
    play(k.steps);
    EXPECT_EQ(sink.actions(), k.expected) << k.name;
    // The slot and the armed flag are not replaced between cases, so these checks also make sure
    // that the next case starts with nothing held.
    EXPECT_EQ(stillDown(sink.records), "") << k.name;
    EXPECT_EQ(slot.report.buttons, ButtonState::Idle) << k.name;
    EXPECT_FALSE(sink.armed) << k.name;
  }
}

// The port closes under a touch and opens again.
TEST_F(ReportStageTest, CloseReleasesWhatIsDownSilentlyAndTheNextTouchStartsClean) {
  slot.report.rightClickEnabled = true;
  struct Case {
    const char* name;
    uint8_t mode;
    const char* steps;
    Log atClose;
  };
  // No case expects an up-event, although events and sounds are on, while the manual right click
  // still gives its right-event. The desktop case has sent only three moves, so there is nothing
  // to release.
  const Case cases[] = {
      {"left down", kDrawingMode, "tt", {"left-up"}},
      {"left and right down", kDrawingMode, "tr", {"left-up+right-up"}},
      {"manual right click", kDrawingMode, "at", {"right-event", "right-up"}},
      {"desktop, still delaying", kDesktopMode, "ttt", {}},
      {"no touch", kDrawingMode, "", {}},
  };
  for (const auto& k : cases) {
    slot.report.reportMode = k.mode;
    play(k.steps);
    const size_t before = sink.records.size();
    sink.log.clear();
    sink.release(slot.report);
    EXPECT_EQ(sink.actions(), k.atClose) << k.name;
    EXPECT_EQ(stillDown(sink.records), "") << k.name;
    // The release record, if there is one, sits at index before, and the touch's last record just
    // ahead of it.
    if (sink.records.size() > before) {  // the release lands where the touch was last seen
      EXPECT_EQ(sink.records.back().lastX, sink.records[before - 1].lastX) << k.name;
      EXPECT_EQ(sink.records.back().lastY, sink.records[before - 1].lastY) << k.name;
    }
    // The reset marks the buttons idle without sending a record, so it has to come after the
    // release.
    resetSlotInput(slot);

    sink.log.clear();
    sink.records.clear();
    slot.report.reportMode = kDrawingMode;
    // Whatever the case left behind, the next touch must be a plain left click, with no held
    // button and no right click still armed.
    play("tl");
    EXPECT_EQ(sink.actions(), (Log{"down-event", "left-down", "up-event", "left-up"})) << k.name;
  }
}

TEST_F(ReportStageTest, AReportCutOffByACloseDoesNotTakeInTheNextReplies) {
  const std::vector<uint8_t> cutOff = {0xC0, 0x12};  // a touching report's first two bytes
  // These three bytes have bit 7 clear, so after the two cut-off bytes they would complete a
  // five-byte report. The reply would then be decoded as a touch and never reach the queue.
  const std::vector<uint8_t> acknowledgement = {0x01, '0', 0x0D};
  struct Case {
    bool reset;
    Log actions;
    std::vector<uint8_t> queued;
  };
  const Case cases[] = {
      {false, {"down-event", "left-down"}, {}},  // what happens without the clean start
      {true, {}, acknowledgement},
  };
  for (const auto& k : cases) {
    slot = SlotCore{};
    SetUp();
    sink = RecordingSink{};
    send(cutOff);
    // The cut-off report was never completed, so no button is down and the release adds nothing to
    // the log.
    sink.release(slot.report);
    if (k.reset) resetSlotInput(slot);
    send(acknowledgement);
    EXPECT_EQ(sink.actions(), k.actions) << k.reset;
    EXPECT_EQ(sink.queued, k.queued) << k.reset;
  }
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
  // One report gives the whole click and uses up the arming, even though it is a lift. The
  // right-event follows the up-event here, while in drawing mode it comes before it.
  EXPECT_EQ(sink.actions(), (Log{"down-event", "right-down", "up-event", "right-event", "right-up"}));
  EXPECT_FALSE(sink.armed);
}

TEST_F(ReportStageTest, ManualRightClickMakesTheNextTouchARightClick) {
  sink.armed = true;
  // These reports do not carry the right indicator and right click is off, so the armed flag alone
  // makes this a right click.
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
  // Compares the full log, since actions() would leave out the lift marker.
  EXPECT_EQ(sink.log, (Log{"raw", "raw", "lift"}));  // the lift is answered after its report
  // Two reports of five bytes each. In the first, 0xC1 loses bit 0 and gains bit 4, giving 0xD0,
  // and the bytes within each coordinate pair change places.
  ASSERT_EQ(sink.queued.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(sink.queued.begin(), sink.queued.begin() + 5),
            (std::vector<uint8_t>{0xD0, 0x34, 0x12, 0x06, 0x05}));
}

TEST_F(ReportStageTest, ReportsLandInTheSlotsDisplayEntry) {
  slot.display = placementFromParameter(0x05);
  // 0x05 means layout 1, position 1. The call fills that table entry with an origin of (65535, 0),
  // and slot.display makes the reports use it, so x moves by one display width and y stays.
  applyPlacement(sink.table, slot.display);
  touch(1);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].lastX, 65535 + 32775);
  EXPECT_EQ(sink.records[0].lastY, 32759);
}

// What a watcher sees of each mapped report: the raw and absolute point and the buttons of
// its records, in every mode; nothing of a report that is not mapped.
TEST_F(ReportStageTest, EachMappedReportIsSeenWithItsRecordsButtons) {
  struct Case {
    uint8_t mode;
    const char* steps;
    // One entry for each report, not for each record: button mode makes two records of one report,
    // and their flags are joined.
    std::vector<uint16_t> buttons;
  } cases[] = {
      {kDrawingMode, "ttl", {kLeftButtonDown, 0, kLeftButtonUp}},
      {kDesktopMode, "ttl", {0, 0, 0}},  // released before its eleventh report: nothing pressed
      {kButtonMode, "t", {kLeftButtonDown | kLeftButtonUp}},
      {kDrawingMode, "attl", {kRightButtonDown, 0, kRightButtonUp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    // This also drops the events and sounds from SetUp, which is harmless because only the seen
    // touches and the records are compared.
    slot = {};
    sink = {};
    slot.report.reportMode = c.mode;
    play(c.steps);
    ASSERT_EQ(sink.seen.size(), c.buttons.size());
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(sink.seen[i].buttonFlags, c.buttons[i]) << i;
      EXPECT_EQ(sink.seen[i].rawX, 1010 + 10 * i) << i;
      EXPECT_EQ(sink.seen[i].rawY, 2048) << i;
      // The last step is a lift in all cases but the button mode one, whose single step is a
      // touch.
      EXPECT_EQ(sink.seen[i].touching, i + 1 < c.buttons.size() || c.mode == kButtonMode) << i;
    }
    // The absolute point is the one of the report's records.
    EXPECT_EQ(sink.seen.back().absolute, (Point{sink.records.back().lastX, sink.records.back().lastY}));
  }
  sink = {};
  slot.report.reportingDisabled = true;
  touch(1);
  EXPECT_TRUE(sink.seen.empty());
}

TEST(DisplayQueryTest, FirstLiftAfterTheAskAnswersUntilTheNextAsk) {
  DisplayQuery q;
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{0, 0xFF, 0, 0}));
  askDisplay(q, 0x09);  // position echo 1, layout echo 2
  // Asking alone shows nothing: the echoes of 0x09 stay 0 until an answer has come.
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{0, 0xFF, 0, 0}));
  answerDisplayQuery(q, 2);
  answerDisplayQuery(q, 3);  // later touches do not change the answer
  // Answered, by number 2, with position echo 1 and layout echo 2. The 3 came after the first
  // answer had ended the asking.
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{1, 2, 1, 2}));
  EXPECT_FALSE(q.asking);
  answerDisplayQuery(q, 1);
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{1, 2, 1, 2}));
  // A new ask discards the old answer at once, before any new touch.
  askDisplay(q, 0);
  EXPECT_EQ(queryDisplay(q), (std::array<uint8_t, 4>{0, 0xFF, 0, 0}));
}

}  // namespace
}  // namespace tpx::driver
