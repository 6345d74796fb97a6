// The event service as a user runs it: the driver daemon on the simulated controller,
// touchsvc installed with "-i" and driven with tpxsc, its sounds going to SDL's disk audio
// driver in the sandbox, where the test finds them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <thread>

#include "driver_on_simulator.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/process/services.h"
#include "tpx/platform/store/registry.h"
#include "tpx/platform/unique_fd.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/disk_audio.h"

namespace {

using namespace tpx::testing;
namespace svc = tpx::svc;

constexpr const char* kName = "Halvane Service";

// Gone, or a zombie that its new parent has not reaped yet.
bool ended(uint32_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

std::vector<int16_t> shippedSound(const std::string& name) {
  return waveSamples(std::string(TPX_SOUNDS_DIR) + "/" + name);
}

// The driver on one simulated serial controller, and with usbControllers > 0 the USB driver
// on that many simulated USB controllers beside it.
template <int usbControllers>
class ServiceEndToEndFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    useDiskAudio(audio);
    // Sanitizer reports of the programs started from here go to files in the sandbox (a
    // service's standard streams are /dev/null).
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "log_path=" + sandbox.path("asan")).c_str(), 1);
    std::filesystem::create_directories(sandbox.path("system/sounds"));
    for (const char* f : {"DownSound.wav", "UpSound.wav"})
      std::filesystem::copy_file(std::string(TPX_SOUNDS_DIR) + "/" + f, sandbox.path("system/sounds/") + f);
    ASSERT_EQ(driver.failure(), "");
  }
  void TearDown() override {
    if (svc::Status s = status(); s.currentState != svc::State::Stopped && s.processId > 0)
      ::kill(static_cast<pid_t>(s.processId), SIGKILL);
  }

  svc::Status status() {
    svc::ServiceManager manager;
    svc::Service service;
    svc::Status s;
    if (svc::ServiceManager::open(registry, tpx::reg::Access::Read, manager) == svc::Error::Success &&
        manager.openService(kName, service) == svc::Error::Success)
      service.queryStatus(s);
    return s;
  }
  bool waitForState(svc::State state, int seconds = 10) {
    for (int i = 0; i < seconds * 50; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (status().currentState == state) return true;
    return false;
  }
  ProgramResult tpxsc(const std::vector<std::string>& args) { return runProgram(programPath("tpxsc"), args); }
  // Waits until the log of the simulator of `controller` holds `text` `times` times.
  bool simulatorSawTimes(const std::string& text, size_t times, int seconds = 15, int controller = 0) {
    for (int i = 0; i < seconds * 50; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      const std::string log = driver.simulatorLog(controller);
      size_t count = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
      if (count >= times) return true;
    }
    return false;
  }
  // The sounds in this order in the device's output (tpx::testing::waitForSounds).
  size_t waitForSounds(const std::vector<std::vector<int16_t>>& sounds, size_t from = 0) {
    return tpx::testing::waitForSounds(audio, sounds, from);
  }

  // The sounds in the device's output, for failure messages: "start+length" each.
  std::string heard() {
    const std::vector<int16_t> out = readDiskAudio(audio);
    std::string text = std::to_string(out.size()) + " samples:";
    for (const SoundSpan& s : soundsIn(out, 240))
      text += " " + std::to_string(s.start) + "+" + std::to_string(s.length);
    return text;
  }

  Sandbox sandbox;
  std::string audio = sandbox.path("audio.raw");
  DriverOnSimulator driver{sandbox, {.usbControllers = usbControllers}};
  tpx::reg::Registry registry;
};
using ServiceEndToEndTest = ServiceEndToEndFixture<0>;
using UsbServiceEndToEndTest = ServiceEndToEndFixture<1>;

TEST_F(ServiceEndToEndTest, TapsSoundSwitchToBeepsSurviveARestartAndShutdownRestsTheController) {
  ASSERT_EQ(runProgram(programPath("tpxreg"), {"add", tpx::protocol::kTpxAppKey, "/f"}).exitCode, 0);
  const ProgramResult installed = runProgram(programPath("touchsvc"), {"-i"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  ASSERT_TRUE(waitForState(svc::State::Running));
  // Armed: the watcher re-sent the controller's mode command, which the controller
  // acknowledged with the arming beep (a tap during the beep would cut it off).
  ASSERT_TRUE(simulatorSawTimes("host: MS", 1)) << driver.simulatorLog();
  const size_t armed = waitForSounds({tpx::sound::tone(15000, 200)});
  ASSERT_NE(armed, std::string::npos) << heard();

  ASSERT_TRUE(driver.act("tap 1024 2048 300ms"));
  const size_t afterWaves = waitForSounds({shippedSound("DownSound.wav"), shippedSound("UpSound.wav")}, armed);
  ASSERT_NE(afterWaves, std::string::npos) << "the down sound, then the up sound; heard: " << heard();

  const ProgramResult beeps = tpxsc({"control", kName, "222"});
  ASSERT_EQ(beeps.exitCode, 0) << beeps.err;
  EXPECT_NE(runProgram(programPath("tpxreg"), {"query", tpx::protocol::kTpxAppKey, "/v", "SoundType"})
                .out.find("REG_DWORD    0x1"),
            std::string::npos);
  ASSERT_TRUE(driver.act("tap 1024 2048 300ms"));
  EXPECT_NE(waitForSounds({tpx::sound::tone(2000, 10), tpx::sound::tone(1000, 10)}, afterWaves), std::string::npos)
      << "the next tap beeps";

  // Killed and started again: the driver takes the new process's events.
  ::kill(static_cast<pid_t>(status().processId), SIGKILL);
  ASSERT_TRUE(waitForState(svc::State::Stopped));
  const ProgramResult restarted = tpxsc({"start", kName});
  ASSERT_EQ(restarted.exitCode, 0) << restarted.err;
  ASSERT_TRUE(simulatorSawTimes("host: MS", 2)) << driver.simulatorLog();
  // The new process's output starts the file afresh.
  const size_t rearmed = waitForSounds({tpx::sound::tone(15000, 200)});
  ASSERT_NE(rearmed, std::string::npos) << heard();
  ASSERT_TRUE(driver.act("tap 1024 2048 300ms"));
  EXPECT_NE(waitForSounds({tpx::sound::tone(2000, 10), tpx::sound::tone(1000, 10)}, rearmed), std::string::npos)
      << "a tap after the restart still sounds";

  const ProgramResult shutdown = tpxsc({"control", kName, "5"});
  ASSERT_EQ(shutdown.exitCode, 0) << shutdown.err;
  EXPECT_TRUE(driver.simulatorSaw("host: MI"));
  uint32_t listed = 0;
  EXPECT_EQ(tpx::reg::queryDword(registry, tpx::protocol::kTpxRootKey, "RS232_DEVICE0", listed),
            tpx::reg::Result::FileNotFound);
  EXPECT_EQ(status().currentState, svc::State::Running) << "shutdown changes no state";

  // A malformed control on the service's socket is refused; the service goes on.
  {
    tpx::UniqueFd sock(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = svc::controlSocketPath(kName);
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size(), sizeof addr.sun_path - 1));
    ASSERT_EQ(::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(sock.get(), "bad", 3, 0), 3);
    uint8_t reply[64] = {};
    ASSERT_GE(::recv(sock.get(), reply, sizeof reply, 0), 4);
    EXPECT_EQ(reply[0], 87);
  }
  EXPECT_EQ(status().currentState, svc::State::Running);

  const auto pid = status().processId;
  const auto stopAsked = std::chrono::steady_clock::now();
  ASSERT_EQ(tpxsc({"stop", kName}).exitCode, 0);
  EXPECT_TRUE(waitForState(svc::State::Stopped, 5));
  std::printf(
      "stopped %lld ms after the stop control\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAsked).count()));
  // The process has ended (its socket is gone once the dispatcher returns; give it a moment).
  for (int i = 0; i < 250 && !ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended(pid)) << "the service's process is still there";
  const std::string report = sandbox.path("asan." + std::to_string(pid));
  EXPECT_FALSE(std::filesystem::exists(report)) << readFile(report);
}

// The driver crashes and its unit starts it again while the service runs: the controller
// list holds the same value throughout, and the next tap sounds all the same.
TEST_F(ServiceEndToEndTest, AfterTheDriverRestartsTheNextTapSounds) {
  ASSERT_EQ(runProgram(programPath("tpxreg"), {"add", tpx::protocol::kTpxAppKey, "/f"}).exitCode, 0);
  const ProgramResult installed = runProgram(programPath("touchsvc"), {"-i"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  ASSERT_TRUE(waitForState(svc::State::Running));
  ASSERT_TRUE(simulatorSawTimes("host: MS", 1)) << driver.simulatorLog();

  ASSERT_TRUE(driver.restartDaemon()) << readFile(sandbox.path("daemon.log"));
  // Armed again on the new driver: its mode command is sent again.
  ASSERT_TRUE(simulatorSawTimes("host: MS", 2)) << driver.simulatorLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // let the arming beep end
  ASSERT_TRUE(driver.act("tap 1024 2048 300ms"));
  EXPECT_NE(waitForSounds({shippedSound("DownSound.wav"), shippedSound("UpSound.wav")}), std::string::npos)
      << "the down sound, then the up sound; heard: " << heard();
  ASSERT_EQ(tpxsc({"stop", kName}).exitCode, 0);
}

// A USB controller beside the serial one: the service arms it (reset, then "iH1") and its
// taps sound.
TEST_F(UsbServiceEndToEndTest, TheUsbControllerIsArmedAndItsTapsSound) {
  constexpr int kUsb = 1;  // the simulator of USB_DEVICE0
  ASSERT_EQ(runProgram(programPath("tpxreg"), {"add", tpx::protocol::kTpxAppKey, "/f"}).exitCode, 0);
  const ProgramResult installed = runProgram(programPath("touchsvc"), {"-i"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  ASSERT_TRUE(waitForState(svc::State::Running));
  ASSERT_TRUE(driver.simulatorSaw("host: iH1", 15000, kUsb)) << driver.simulatorLog(kUsb);
  const std::string log = driver.simulatorLog(kUsb);
  const size_t reset = log.rfind("host: R ", log.find("host: iH1"));
  EXPECT_NE(reset, std::string::npos) << "reset before the arming frame:\n" << log;
  EXPECT_EQ(driver.simulatorLog().find("host: iH1"), std::string::npos) << "the serial one is armed its own way";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // let the arming beeps end
  ASSERT_TRUE(driver.act("tap 1024 2048 300ms", kUsb));
  EXPECT_NE(waitForSounds({shippedSound("DownSound.wav"), shippedSound("UpSound.wav")}), std::string::npos)
      << "the down sound, then the up sound; heard: " << heard();
  ASSERT_EQ(tpxsc({"stop", kName}).exitCode, 0);
}

// Unplugged, the USB controller leaves the list; plugged in again, the service arms it again.
TEST_F(UsbServiceEndToEndTest, ARepluggedUsbControllerIsArmedAgain) {
  constexpr int kUsb = 1;
  ASSERT_EQ(runProgram(programPath("tpxreg"), {"add", tpx::protocol::kTpxAppKey, "/f"}).exitCode, 0);
  const ProgramResult installed = runProgram(programPath("touchsvc"), {"-i"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  ASSERT_TRUE(waitForState(svc::State::Running));
  ASSERT_TRUE(simulatorSawTimes("host: iH1", 1, 15, kUsb)) << driver.simulatorLog(kUsb);
  // Out for longer than a pass of the service's watcher, as a hand unplugs and plugs it.
  ASSERT_TRUE(driver.replugUsb(kUsb, "USB_DEVICE0", std::chrono::seconds(3))) << driver.failure();
  EXPECT_TRUE(simulatorSawTimes("host: iH1", 2, 15, kUsb))
      << driver.simulatorLog(kUsb) << readFile(sandbox.path("usb-daemon.log"));
  ASSERT_EQ(tpxsc({"stop", kName}).exitCode, 0);
}

TEST_F(ServiceEndToEndTest, RunByHandItEndsAtOnceAndRemovingWhatIsNotInstalledSaysNothing) {
  const ProgramResult byHand = runProgram(programPath("touchsvc"), {});
  EXPECT_EQ(byHand.exitCode, 0);
  EXPECT_NE(byHand.err.find("Returned from StartServiceCtrlDispatcher()"), std::string::npos) << byHand.err;
  const ProgramResult removed = runProgram(programPath("touchsvc"), {"-u"});
  EXPECT_EQ(removed.exitCode, 0);
  EXPECT_EQ(removed.err, "");
}

}  // namespace
