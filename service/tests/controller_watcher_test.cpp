/*
 * Drives ControllerWatcher by hand, one pass() at a time, against a fake library that lists
 * controller names and fixture devices that answer as the serial and USB drivers. A test sets the
 * list, creates or drops a device, runs a pass, then reads armed(), the recorded requests, the
 * frames sent and the beeps played. The list and the devices are set separately, so a controller
 * can be listed with no driver behind it, and a driver can restart while the list keeps its value.
 * Recordings pile up from pass to pass until clear() or until the device is replaced.
 */
#include "controller_watcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixture_device.h"
#include "service_fakes.h"
#include "tpx/api/testing/fake_touch_library.h"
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

// The reply that lets the watcher finish a mode command at the first attempt and beep; the tests
// that get no such reply expect silence.
std::vector<uint8_t> ack() { return {0x01, '0', 0x0D}; }

// A driver for the watcher: answers the event hand-overs and the report mode.
std::unique_ptr<FixtureDevice> driver(const char* name, uint8_t mode = 2) {
  // The caller owns the device, and dropping the pointer is how a test takes the driver away. An
  // answer or controller set later on the returned device takes the place of these defaults.
  auto d = std::make_unique<FixtureDevice>(name);
  d->answer(TouchFunction::kSetUpEvent, {});
  d->answer(TouchFunction::kSetDownEvent, {});
  d->answer(TouchFunction::kResetController, {});
  // The mode byte decides which command follows: the tests see "MS" for a serial controller at the
  // default 2, and "iH1" as the last frame for a USB controller at 3.
  d->answer(TouchFunction::kGetReportMode, {mode});
  d->setController([](const std::string&) { return ack(); });
  return d;
}

// Keeps the order and the number of the requests. A code that is no touch function becomes 0
// instead of being dropped, so an unexpected request still shows up when the lists are compared.
std::vector<uint32_t> functionsOf(const std::vector<api::testing::RecordedRequest>& requests) {
  std::vector<uint32_t> out;
  for (const auto& r : requests) out.push_back(protocol::touchFunction(r.code).value_or(0));
  return out;
}

// Members are built in the order they are declared, and the watcher's initializer uses the ones
// above it, so it has to stay last.
class WatcherTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  tpx::testing::ManualClock clock;
  service::testing::RecordingLog log;
  api::testing::FakeTouchLibrary library{std::vector<std::string>{}};  // nothing listed yet
  Tracer trace{log, "Halvane Service"};
  RecordingPlayer player;
  Event down{true, false}, up{true, false};
  // A latch wait on the manual clock waits for the test to move time: these passes sleep.
  ControllerWatcher watcher{{library, trace, player, down, up, {clock}}};
};

TEST_F(WatcherTest, ArmsANewSerialControllerOnceAndAgainAfterItLeftTheList) {
  auto serial = driver("TpxRs232D");
  library.setControllers({"RS232_DEVICE1"});
  // The two events go first, then the report mode is asked for, and the last three requests are
  // one exchange with the controller: flush old input, write the mode command, read its
  // acknowledgement. One acknowledged command gives six requests; each further attempt would add
  // to the list and fail the comparison.
  const std::vector<uint32_t> arming{TouchFunction::kSetUpEvent,    TouchFunction::kSetDownEvent,
                                     TouchFunction::kGetReportMode, TouchFunction::kFlushReadBuffer,
                                     TouchFunction::kWriteBuffer,   TouchFunction::kReadBuffer};
  EXPECT_EQ(watcher.pass(), 1);
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 1));
  const auto requests = serial->requests();
  EXPECT_EQ(functionsOf(requests), arming);
  for (const auto& r : requests) EXPECT_EQ(r.input.at(0), 1) << "every request names controller 1";
  EXPECT_TRUE(requests[0].hadFd && requests[1].hadFd) << "the events travel with their requests";
  // Five bytes are the controller number in byte 0 and a 32-bit event handle from offset 1, which
  // is where the next two checks read it.
  EXPECT_EQ(requests[0].input.size(), 5u);
  EXPECT_EQ(protocol::readU32(requests[0].input, 1), static_cast<uint32_t>(up.handle()));
  EXPECT_EQ(protocol::readU32(requests[1].input, 1), static_cast<uint32_t>(down.handle()));
  EXPECT_EQ(library.callsOf("GetExistDisplays").size(), 1u);
  EXPECT_EQ(player.played(), std::vector{RecordingPlayer::beepOf(15000, 200)});
  // At most one handle on the driver was open at a time during the pass.
  EXPECT_EQ(serial->mostOpenHandles(), 1);

  // Forgets the first arming, so what the next checks see comes from later passes only. The
  // comparison after the re-arming therefore also proves that the pass with the empty list sent
  // the driver nothing.
  serial->clear();
  watcher.pass();
  EXPECT_TRUE(serial->requests().empty()) << "an armed controller is left alone";

  library.setControllers({});
  watcher.pass();
  EXPECT_FALSE(watcher.armed(ControllerKind::Serial, 1));
  library.setControllers({"RS232_DEVICE1"});
  watcher.pass();
  EXPECT_EQ(functionsOf(serial->requests()), arming) << "events, mode command again";
  // Four passes gave two calls: the display areas go out with an arming, not with every pass.
  EXPECT_EQ(library.callsOf("GetExistDisplays").size(), 2u);
}

// The list keeps its value while the driver restarts; the new driver holds no events yet.
TEST_F(WatcherTest, ArmsTheControllersAgainOnARestartedDriver) {
  const std::vector<uint32_t> arming{TouchFunction::kSetUpEvent,    TouchFunction::kSetDownEvent,
                                     TouchFunction::kGetReportMode, TouchFunction::kFlushReadBuffer,
                                     TouchFunction::kWriteBuffer,   TouchFunction::kReadBuffer};
  auto serial = driver("TpxRs232D");
  library.setControllers({"RS232_DEVICE1"});
  watcher.pass();
  ASSERT_TRUE(watcher.armed(ControllerKind::Serial, 1));

  // Restarted between two passes.
  serial = nullptr;
  // The old device has to be gone before this line. In a single assignment driver() would build
  // the new one first, and two devices of the same name would exist for a moment.
  serial = driver("TpxRs232D");
  // One pass must both notice the new driver and arm it, with no pass in between that finds the
  // driver missing.
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 1));
  EXPECT_EQ(functionsOf(serial->requests()), arming) << "the new driver gets the events and the mode command";
  EXPECT_EQ(library.callsOf("GetExistDisplays").size(), 2u) << "and the display areas";

  // Gone for a few passes, then back.
  serial = nullptr;
  // The name is still listed here, so it is the missing driver alone that clears the armed state.
  watcher.pass();
  EXPECT_FALSE(watcher.armed(ControllerKind::Serial, 1));
  watcher.pass();
  serial = driver("TpxRs232D");
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 1));
  EXPECT_EQ(functionsOf(serial->requests()), arming);
  serial->clear();
  watcher.pass();
  EXPECT_TRUE(serial->requests().empty()) << "armed once on the driver that is there";
}

TEST_F(WatcherTest, ArmsAUsbControllerWithResetAndIdentification) {
  auto usb = driver("TpxUsbMgr", 3);
  library.setControllers({"USB_DEVICE2"});
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Usb, 2));
  const auto f = functionsOf(usb->requests());
  // Guards the iterator range below, which would run past the end of a shorter list.
  ASSERT_GE(f.size(), 4u);
  // Only the first four requests are compared. The buffer requests after them carry the two
  // commands, which are checked as frames instead. Unlike a serial controller, this one is reset
  // between the event hand-over and the mode query.
  EXPECT_EQ(std::vector<uint32_t>(f.begin(), f.begin() + 4),
            (std::vector<uint32_t>{TouchFunction::kSetUpEvent, TouchFunction::kSetDownEvent,
                                   TouchFunction::kResetController, TouchFunction::kGetReportMode}));
  EXPECT_EQ(usb->frames(), (std::vector<std::string>{"MP", "iH1"}));
}

TEST_F(WatcherTest, ADriverWithoutAModeByteGetsNoCommandButTheControllerIsArmed) {
  auto serial = driver("TpxRs232D");
  // The request succeeds but returns no bytes, so there is no mode to choose a command from.
  // Without a command there is no acknowledgement, and so no beep either.
  serial->answer(TouchFunction::kGetReportMode, {});
  library.setControllers({"RS232_DEVICE0"});
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 0));
  EXPECT_TRUE(serial->frames().empty());
  EXPECT_TRUE(player.played().empty());
}

TEST_F(WatcherTest, ADriverThatRefusesTheEventsStillCountsAsArmed) {
  auto serial = driver("TpxRs232D");
  // Both event requests fail, yet the controller has to be marked as armed; otherwise each pass
  // would start the arming over again.
  serial->answer(TouchFunction::kSetUpEvent, {}, status::kInvalidParameter);
  serial->answer(TouchFunction::kSetDownEvent, {}, status::kInvalidParameter);
  library.setControllers({"RS232_DEVICE0"});
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 0));
}

TEST_F(WatcherTest, AControlDeviceThatDoesNotOpenIsTriedAgainAtTheNextPass) {
  // No device exists yet, so the name is listed while its driver cannot be opened.
  library.setControllers({"RS232_DEVICE0"});
  watcher.pass();
  EXPECT_FALSE(watcher.armed(ControllerKind::Serial, 0));
  EXPECT_EQ(library.callsOf("GetExistDisplays").size(), 1u) << "the display areas are sent even so";
  auto serial = driver("TpxRs232D");
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 0));
  EXPECT_EQ(serial->frames(), std::vector<std::string>{"MS"});
}

TEST_F(WatcherTest, AControllerThatNeverAnswersCostsOnlyItsAttempts) {
  auto serial = driver("TpxRs232D");
  // The write succeeds but each read comes back empty, so the watcher has to give up by count.
  serial->setController([](const std::string&) { return std::vector<uint8_t>{}; });
  library.setControllers({"RS232_DEVICE0", "RS232_DEVICE1"});
  watcher.pass();
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 0));
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 1));
  // Two controllers with ten attempts each make 20 frames, and the 1000 ms slept come to 50 ms per
  // attempt. The manual clock adds the sleeps up, so the test itself does not wait a second.
  EXPECT_EQ(serial->frames().size(), 20u);
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(1000));
  EXPECT_TRUE(player.played().empty());
}

TEST_F(WatcherTest, NumbersWithoutAFlagAndOtherNamesAreSkipped) {
  auto serial = driver("TpxRs232D");
  auto usb = driver("TpxUsbMgr");
  // Serial 8 and 255 and USB 4 have numbers out of range, one name has no number and one is no
  // controller name at all. The usable name comes last, which proves that the others do not end
  // the loop.
  library.setControllers(
      {"RS232_DEVICE8", "USB_DEVICE4", "RS232_DEVICE255", "RS232_DEVICE", "MOUSE0", "RS232_DEVICE3"});
  // The result counts the listed names, skipped ones included, and not the controllers armed.
  EXPECT_EQ(watcher.pass(), 6);
  EXPECT_TRUE(usb->requests().empty());
  for (const auto& r : serial->requests()) EXPECT_EQ(r.input.at(0), 3);
  EXPECT_TRUE(watcher.armed(ControllerKind::Serial, 3));
  EXPECT_FALSE(watcher.armed(ControllerKind::Serial, 8));
  EXPECT_FALSE(watcher.armed(ControllerKind::Usb, 4));
  EXPECT_EQ(library.callsOf("GetExistDisplays").size(), 1u);
}

}  // namespace
}  // namespace tpx::service
