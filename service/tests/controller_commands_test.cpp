/*
 * Checks how controller names are parsed, how a command is retried until acknowledged, and which
 * command restores a report mode. The exchange tests run a real ControlClient against a fixture
 * device whose replies each test scripts; the frames it received, the manual clock, the log and
 * the player then show what was done.
 */
#include "controller_commands.h"

#include <gtest/gtest.h>

#include "fixture_device.h"
#include "service_fakes.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/recording_player.h"
#include "tpx/testing/sandbox.h"

namespace tpx::service {
namespace {

using api::testing::FixtureDevice;
using protocol::TouchFunction;
using tpx::testing::RecordingPlayer;

TEST(ParseControllerName, TakesTheTwoKindsWithADecimalNumberOnly) {
  struct Case {
    const char* name;
    bool listed;
    ControllerKind kind;
    unsigned number;
  };
  // The pairs mark the limits: 999 is taken and 1000 is not, the rest of the name must be digits
  // only, and the prefix must match in case.
  const Case cases[] = {
      {"RS232_DEVICE0", true, ControllerKind::Serial, 0},
      {"RS232_DEVICE7", true, ControllerKind::Serial, 7},
      {"RS232_DEVICE12", true, ControllerKind::Serial, 12},
      {"USB_DEVICE3", true, ControllerKind::Usb, 3},
      {"USB_DEVICE999", true, ControllerKind::Usb, 999},
      {"RS232_DEVICE", false, {}, 0},
      {"RS232_DEVICE1x", false, {}, 0},
      {"RS232_DEVICE-1", false, {}, 0},
      {"RS232_DEVICE1000", false, {}, 0},
      {"rs232_device1", false, {}, 0},
      {"COM3", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = parseControllerName(c.name);
    EXPECT_EQ(parsed.has_value(), c.listed) << c.name;
    // A wrong has_value() has already failed above; this keeps an empty result from being
    // dereferenced.
    if (parsed && c.listed) {
      EXPECT_EQ(parsed->kind, c.kind) << c.name;
      EXPECT_EQ(parsed->number, c.number) << c.name;
    }
  }
}

class ExchangeTest : public ::testing::Test {
 protected:
  // The assertion ends a test whose device did not open, before it sends anything.
  void SetUp() override { ASSERT_EQ(client.open(controlDeviceName(ControllerKind::Serial)), status::kSuccess); }
  tpx::testing::Sandbox sandbox;
  FixtureDevice device{"TpxRs232D"};
  ControlClient client;
  tpx::testing::ManualClock clock;
  service::testing::RecordingLog log;
  // Declared after log, which it holds by reference.
  Tracer trace{log, "Halvane Service"};
  RecordingPlayer player;
};

TEST_F(ExchangeTest, RetriesUntilTheControllerAcknowledges) {
  int asked = 0;
  device.setController([&](const std::string&) {
    // The first two replies carry '1' and are refused; the third carries '0' and is accepted, so
    // three of the ten attempts are used.
    return ++asked < 3 ? std::vector<uint8_t>{0x01, '1', 0x0D} : std::vector<uint8_t>{0x01, '0', 0x0D};
  });
  EXPECT_TRUE(commandExchange(client, 2, "MI", 10, {clock}));
  EXPECT_EQ(device.frames(), (std::vector<std::string>{"MI", "MI", "MI"}));
  // The total for all three attempts, read from the manual clock.
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(150));
  // The controller's number, 2 here, travels as the first byte of each write.
  for (const auto& r : device.requestsOf(TouchFunction::kWriteBuffer)) EXPECT_EQ(r.input.at(0), 2);
  // Each attempt empties the reply buffer before it writes.
  EXPECT_EQ(device.requestsOf(TouchFunction::kFlushReadBuffer).size(), 3u);
}

TEST_F(ExchangeTest, GivesUpAfterItsAttemptsOnASilentOrShortReply) {
  // No controller is scripted yet, so nothing answers and all ten attempts are spent.
  EXPECT_FALSE(commandExchange(client, 0, "MS", 10, {clock}));
  EXPECT_EQ(device.frames().size(), 10u);
  // Drops the ten recorded frames, so the count below starts from zero.
  device.clear();
  // The '0' is there but the closing 0x0D is not: a reply of two bytes is no acknowledgement, and
  // each of the three attempts fails.
  device.setController([](const std::string&) { return std::vector<uint8_t>{0x01, '0'}; });
  EXPECT_FALSE(commandExchange(client, 0, "iH1", 3, {clock}));
  EXPECT_EQ(device.frames().size(), 3u);
}

TEST_F(ExchangeTest, AStoppingServiceAbandonsTheExchange) {
  Latch stop;
  // Set before the exchange begins, yet one frame still goes out: the latch ends the retries, not
  // the first write.
  stop.set();
  EXPECT_FALSE(commandExchange(client, 0, "MS", 10, {clock, &stop}));
  EXPECT_EQ(device.frames().size(), 1u);
}

TEST_F(ExchangeTest, ReportModeCommandFollowsTheDriversMode) {
  device.setController([](const std::string&) { return std::vector<uint8_t>{0x01, '0', 0x0D}; });
  struct Case {
    std::vector<uint8_t> mode;
    std::vector<std::string> frames;
  };
  // Mode 3 is restored with MP, modes 2 and 1 with MS; an empty answer sends no command at all.
  for (const Case& c : {Case{{3}, {"MP"}}, Case{{2}, {"MS"}}, Case{{1}, {"MS"}}, Case{{}, {}}}) {
    device.clear();
    player.clear();
    device.answer(TouchFunction::kGetReportMode, c.mode);
    restoreReportMode(client, 1, trace, player, {clock});
    EXPECT_EQ(device.frames(), c.frames);
    // The expected list has one beep per expected frame, so the empty case also checks that
    // nothing was played.
    EXPECT_EQ(player.played(),
              std::vector<RecordingPlayer::Played>(c.frames.size(), RecordingPlayer::beepOf(15000, 200)))
        << "a beep for each acknowledged command";
  }
  // The log is not cleared between cases, so these are totals for the whole loop: one MP from mode
  // 3, two MS from modes 2 and 1.
  EXPECT_EQ(log.countTraces("): Send [MP] command to RS232_DEVICE1"), 1u);
  EXPECT_EQ(log.countTraces("): Send [MS] command to RS232_DEVICE1"), 2u);
}

}  // namespace
}  // namespace tpx::service
