/*
 * Drives TPXService through fakes that stand in for the service manager, the event log, the touch
 * library and the sound player. Tests on a running service put ServiceMain on its own thread, then
 * send control codes or set the event descriptors and look at the sounds played, the registry and
 * the log. Because the service works on other threads, sounds are waited for before they are
 * compared. The shutdown tests call OnShutdown directly on a second service that is never started
 * and runs on a manual clock.
 */
#include "tpx_service.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "fixture_device.h"
#include "service_fakes.h"
#include "tpx/api/testing/fake_touch_library.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/recording_player.h"
#include "tpx/testing/sandbox.h"

namespace tpx::service {
namespace {

using api::testing::FixtureDevice;
using protocol::TouchFunction;
using tpx::testing::RecordingPlayer;
using Played = RecordingPlayer::Played;

// Member order matters: the service is given references to the members above it, so it is declared
// last, built last and destroyed first.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceContext context() {
    return {host, log, clock, [this]() -> sound::Player& { return player; }};
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void setSoundType(uint32_t value) {
    ASSERT_EQ(reg::setDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, value), reg::Result::Success);
  }
  // Gives nullopt for any result but Success, so a missing key and a missing value look the same
  // to the caller.
  std::optional<uint32_t> soundType() {
    uint32_t value = 0;
    if (reg::queryDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, value) != reg::Result::Success)
      return std::nullopt;
    return value;
  }
  // Runs the service as the manager would: ServiceMain on its own thread, until Running.
  void start() {
    // ServiceMain does not return until the service ends, so it cannot run on the test's own
    // thread.
    host.startMain([this] { service.ServiceMain(); });
    ASSERT_TRUE(host.waitForState(svc::State::Running));
  }
  void stop() {
    // The stop request has to come before the join, which would otherwise wait for a ServiceMain
    // that nothing has told to end.
    host.control(svc::kControlStop);
    host.joinMain();
  }
  // A test that failed half-way still ends the service before it goes.
  void TearDown() override {
    // The check keeps a test that has already called stop() from sending a second stop request.
    if (service.running()) stop();
  }
  // The loop resets an event after its sound: a second signal must come after that.
  static void signalAfterReset(int handle) {
    // Looks every 5 ms, at most 1000 times (about 5 s), then signals whether or not the event was
    // reset.
    for (int i = 0; i < 1000 && isSet(handle); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(setEventFd(handle));
  }
  static bool isSet(int handle) {
    pollfd p{handle, POLLIN, 0};
    // The zero timeout makes poll return at once, and polling reads nothing from the descriptor,
    // so looking does not reset the event.
    return ::poll(&p, 1, 0) == 1;
  }

  tpx::testing::Sandbox sandbox;
  reg::Registry registry;
  service::testing::FakeHost host;
  service::testing::RecordingLog log;
  api::testing::FakeTouchLibrary library{std::vector<std::string>{}};  // nothing listed yet
  RecordingPlayer player;
  Clock& clock = Clock::real();
  TPXService service{context(), library, registry};
};

TEST_F(ServiceTest, PlaysTheDownSoundBeforeTheUpSoundWhenBothAreSignalled) {
  start();
  // The driver sets both events at once; whichever the loop sees first, down comes first.
  ASSERT_TRUE(setEventFd(service.downEventHandle()));
  ASSERT_TRUE(setEventFd(service.upEventHandle()));
  ASSERT_TRUE(player.waitForCount(2));
  EXPECT_EQ(player.played(),
            (std::vector{RecordingPlayer::fileOf("DownSound.wav"), RecordingPlayer::fileOf("UpSound.wav")}));
  stop();
}

TEST_F(ServiceTest, SwitchesBetweenBeepsAndWaveFilesOnUserControls) {
  // Any value will do here: writing it creates the preferences key, without which the controls
  // store nothing, as the next test shows.
  ASSERT_EQ(reg::setDword(registry, protocol::kTpxAppKey, "Other", 0), reg::Result::Success);
  start();
  host.control(protocol::kControlUseBeep);
  EXPECT_EQ(soundType(), 1u);
  EXPECT_EQ(service.soundMode(), 1);
  setEventFd(service.downEventHandle());
  ASSERT_TRUE(player.waitForCount(1));
  setEventFd(service.upEventHandle());
  ASSERT_TRUE(player.waitForCount(2));
  host.control(protocol::kControlUseWave);
  EXPECT_EQ(soundType(), 2u);
  // The up event was already used for the second sound, so it may still be set; setting it too
  // early would merge the two signals into one.
  signalAfterReset(service.upEventHandle());
  ASSERT_TRUE(player.waitForCount(3));
  // In beep mode down is 2000, 10 and up is 1000, 10; the third sound comes after the switch and
  // is a file again.
  EXPECT_EQ(player.played(), (std::vector{RecordingPlayer::beepOf(2000, 10), RecordingPlayer::beepOf(1000, 10),
                                          RecordingPlayer::fileOf("UpSound.wav")}));
  stop();
}

TEST_F(ServiceTest, UserControlsWithoutThePreferencesKeyChangeOnlyTheRunningService) {
  start();
  host.control(protocol::kControlUseBeep);
  EXPECT_EQ(service.soundMode(), 1);
  reg::KeyPath path;
  reg::parseKeyPath(protocol::kTpxAppKey, path);
  reg::Key key;
  EXPECT_EQ(reg::Key::open(registry, path, reg::Access::Read, key), reg::Result::FileNotFound) << "never created";
  stop();
}

TEST_F(ServiceTest, TheStoredSoundTypeChoosesTheMode) {
  struct Case {
    std::optional<uint32_t> stored;
    uint8_t mode;
  };
  // The case with nothing stored must come first: all passes share one registry, and a value
  // written by one is still there in the next. 0 and 3 show that values other than 1 and 2 give
  // mode 2.
  for (Case c : {Case{std::nullopt, kInitialSoundMode}, Case{1, 1}, Case{2, 2}, Case{0, 2}, Case{3, 2}}) {
    TPXService fresh(context(), library, registry);
    if (c.stored) setSoundType(*c.stored);
    ASSERT_TRUE(fresh.OnInit());
    EXPECT_EQ(fresh.soundMode(), c.mode) << (c.stored ? std::to_string(*c.stored) : "none");
  }
}

TEST_F(ServiceTest, ReportsItsStatesAndStopsWithItsThreadsEnded) {
  start();
  const auto before = std::chrono::steady_clock::now();
  stop();  // returns once ServiceMain, and with it the watcher, has ended
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_EQ(host.states(),
            (std::vector{svc::State::StartPending, svc::State::Running, svc::State::StopPending, svc::State::Stopped}));
  EXPECT_EQ(log.events(), (std::vector<std::string>{"event 107: [Start SetStatus]", "event 107: [End SetStatus]",
                                                    "event 108: [Stoped ] [Halvane Service]"}));
  EXPECT_EQ(log.countTraces("Leaving CNTService::ServiceMain()"), 1u);
  // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
  for (const std::string& line : log.traces()) EXPECT_EQ(line.rfind("[Halvane Service](", 0), 0u) << line;
}

TEST_F(ServiceTest, OtherControlsChangeNothingAndUnknownUserControlsAreIgnored) {
  start();
  for (uint32_t code : {svc::kControlPause, svc::kControlContinue, svc::kControlInterrogate, 6u, 127u, 129u, 255u})
    host.control(code);
  EXPECT_EQ(service.status().currentState, svc::State::Running);
  EXPECT_EQ(log.countTraces("TPXService::OnPause()"), 1u);
  EXPECT_EQ(log.countTraces("TPXService::Handler(255)"), 1u);
  // Seven codes were sent above, and seven traces make one status update for each, the unknown
  // codes included.
  EXPECT_EQ(log.countTraces("Updating status (1, 4)"), 7u);
  stop();
}

TEST_F(ServiceTest, Control128SavesTheRunCounter) {
  start();
  setEventFd(service.downEventHandle());
  // Waiting for a sound proves that the loop has run before its counter is saved.
  ASSERT_TRUE(player.waitForCount(1));
  host.control(kControlSaveStatus);
  uint32_t saved = 0;
  ASSERT_EQ(
      reg::queryDword(registry, "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Halvane Service\\Status", "Current", saved),
      reg::Result::Success);
  // Only a lower bound is checked, since the number of passes the loop has made by now is not
  // fixed.
  EXPECT_GE(saved, 1u);
  EXPECT_EQ(log.countTraces("Creating key: SYSTEM\\CurrentControlSet\\Services\\Halvane Service\\Status"), 1u);
  stop();
}

// The inherited service is built too but never started, so TearDown finds nothing to stop.
class ShutdownTest : public ServiceTest {
 protected:
  // Writes all twelve device values whatever the names given, so the deletion is tested beyond the
  // listed controllers; "Other" is there to survive it.
  void list(const std::vector<std::string>& names) {
    library.setControllers(names);
    for (unsigned n = 0; n < 8; ++n)
      reg::setDword(registry, protocol::kTpxRootKey, "RS232_DEVICE" + std::to_string(n), 1);
    for (unsigned n = 0; n < 4; ++n)
      reg::setDword(registry, protocol::kTpxRootKey, "USB_DEVICE" + std::to_string(n), 1);
    reg::setDword(registry, protocol::kTpxRootKey, "Other", 7);
  }
  void expectListDeleted() {
    uint32_t v = 0;
    for (unsigned n = 0; n < 8; ++n)
      EXPECT_NE(reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE" + std::to_string(n), v),
                reg::Result::Success);
    for (unsigned n = 0; n < 4; ++n)
      EXPECT_NE(reg::queryDword(registry, protocol::kTpxRootKey, "USB_DEVICE" + std::to_string(n), v),
                reg::Result::Success);
    EXPECT_EQ(reg::queryDword(registry, protocol::kTpxRootKey, "Other", v), reg::Result::Success);
  }
  tpx::testing::ManualClock virtualTime;
  TPXService atRest{{host, log, virtualTime, [this]() -> sound::Player& { return player; }}, library, registry};
};

TEST_F(ShutdownTest, SendsMiToEverySerialControllerAndDeletesTheList) {
  FixtureDevice serial("TpxRs232D");
  FixtureDevice usb("TpxUsbMgr");
  int answered = 0;
  serial.setController([&](const std::string&) {
    // The first controller answers at once, the second never.
    return ++answered == 1 ? std::vector<uint8_t>{0x01, '0', 0x0D} : std::vector<uint8_t>{};
  });
  list({"RS232_DEVICE0", "USB_DEVICE1", "RS232_DEVICE2"});
  atRest.OnShutdown();
  const auto writes = serial.requestsOf(TouchFunction::kWriteBuffer);
  // One write for the controller that answers and ten for the silent one make 11.
  ASSERT_EQ(writes.size(), 11u);
  // The first input byte is the device number: 0 for RS232_DEVICE0, then 2 for RS232_DEVICE2, with
  // the USB controller between them passed over.
  EXPECT_EQ(writes[0].input.at(0), 0);
  EXPECT_EQ(writes[1].input.at(0), 2);
  for (const std::string& f : serial.frames()) EXPECT_EQ(f, "MI");
  EXPECT_EQ(serial.mostOpenHandles(), 1) << "one open device serves every controller";
  EXPECT_TRUE(usb.requests().empty());
  expectListDeleted();
  // The count of 3 takes in the USB controller, although it is sent nothing.
  EXPECT_EQ(log.countTraces("ShutDown: Device Number:3"), 1u);
  EXPECT_EQ(log.countTraces("Send [MI] command to RS232_DEVICE2"), 1u);
}

TEST_F(ShutdownTest, WithoutSerialControllersTheDeviceIsNeverOpenedButTheListGoes) {
  FixtureDevice serial("TpxRs232D");
  list({"USB_DEVICE0"});
  atRest.OnShutdown();
  EXPECT_EQ(serial.mostOpenHandles(), 0);
  expectListDeleted();
}

TEST_F(ShutdownTest, WithoutTheDriverTheListStillGoes) {
  // No FixtureDevice is made in this test, so there is no serial driver for the service to open.
  list({"RS232_DEVICE0", "RS232_DEVICE1"});
  atRest.OnShutdown();
  expectListDeleted();
  EXPECT_EQ(log.countTraces("Send [MI]"), 0u);
}

}  // namespace
}  // namespace tpx::service
