// eventhost as a user on the legacy platform runs it: the driver daemon with its virtual
// device on the simulated serial controller, the program on the legacy library, its sounds
// going to SDL's disk audio driver in the sandbox, its window reached through the window
// directory as the library's Set_Sound_Type reaches it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "driver_on_simulator.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/legacy_drivers.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/disk_audio.h"
#include "tpx/testing/x_server.h"

#include <X11/keysym.h>

namespace {

using namespace tpx::testing;
using tpx::testing::XServer;
namespace protocol = tpx::protocol;

std::vector<int16_t> shippedSound(const std::string& name) {
  return waveSamples(std::string(TPX_SOUNDS_DIR) + "/" + name);
}

// The legacy library's Set_Sound_Type, as the legacy panel's sound buttons call it (0 when
// the library or the export is missing). The library stays loaded, as in a linked program.
int32_t legacySetSoundType(uint8_t type) {
  static void* const library = ::dlopen(TPXAPI_LEGACY_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  using SetSoundType = int32_t (*)(uint8_t);
  static const auto set = library ? reinterpret_cast<SetSoundType>(::dlsym(library, "Set_Sound_Type")) : SetSoundType{};
  return set ? set(type) : 0;
}

// The serial controller, and `usbControllers` simulated USB controllers beside it.
template <int usbControllers>
class EventhostFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TPX_PLATFORM", "legacy", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void SetUp() override {
    ASSERT_EQ(driver.failure(), "");
    useDiskAudio(audio);
    std::filesystem::create_directories(sandbox.path("system/sounds"));
    for (const char* f : {"DownSound.wav", "UpSound.wav"})
      std::filesystem::copy_file(std::string(TPX_SOUNDS_DIR) + "/" + f, sandbox.path("system/sounds/") + f);
    ASSERT_EQ(runProgram(programPath("tpxreg"), {"add", protocol::kTpxAppKey, "/f"}).exitCode, 0);
  }

  std::optional<tpx::win::WindowRef> waitForWindow() {
    for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (auto w = tpx::win::findWindow(std::nullopt, protocol::kLegacyEventWindowTitle)) return w;
    return std::nullopt;
  }
  bool send(const tpx::win::WindowRef& window, uint32_t message, uint64_t wParam) {
    int64_t result = 0;
    return tpx::win::sendMessage(window, {message, wParam, 0}, result, 10000) == tpx::win::SendResult::Ok;
  }
  std::string soundType() {
    return runProgram(programPath("tpxreg"), {"query", protocol::kTpxAppKey, "/v", protocol::kSoundTypeValue}).out;
  }
  // The sounds in this order in the device's output (tpx::testing::waitForSounds).
  size_t waitForSounds(const std::vector<std::vector<int16_t>>& sounds, size_t from, int seconds = 10) {
    return tpx::testing::waitForSounds(audio, sounds, from, seconds);
  }

  // Taps the controller until its beeps come (the watcher supplies it within a pass; a tap
  // before then is silent); the position after them in the output, or npos.
  size_t tapUntilBeeps(int controller, size_t from) {
    size_t at = std::string::npos;
    for (int i = 0; i < 5 && at == std::string::npos; ++i) {
      if (!driver.act("tap 1024 2048 200ms", controller)) return std::string::npos;
      at = waitForSounds({tpx::sound::tone(2000, 10), tpx::sound::tone(1000, 10)}, from, 3);
    }
    return at;
  }

  Sandbox sandbox;
  std::string audio = sandbox.path("audio.raw");
  DriverOnSimulator driver{sandbox, {.usbControllers = usbControllers}};
};
using EventhostEndToEndTest = EventhostFixture<0>;
using UsbEventhostEndToEndTest = EventhostFixture<1>;

TEST_F(EventhostEndToEndTest, TapsSoundInTheModeTheWindowIsToldAndQuitEndsIt) {
  BackgroundProgram host(programPath("eventhost"), {}, sandbox.path("eventhost.out"), sandbox.path("eventhost.err"));
  const auto window = waitForWindow();
  ASSERT_TRUE(window) << readFile(sandbox.path("eventhost.err"));
  EXPECT_EQ(readFile(sandbox.path("eventhost.err")).find("Error!!"), std::string::npos) << "the device opened";

  // The panel's buttons, through the legacy library: 1234 and 4321 reach the window.
  ASSERT_EQ(legacySetSoundType(protocol::kSoundBeep), 1) << ::dlerror();
  EXPECT_NE(soundType().find("REG_DWORD    0x1"), std::string::npos) << soundType();
  size_t at = tapUntilBeeps(0, 0);
  ASSERT_NE(at, std::string::npos) << "a tap beeps, down then up";

  ASSERT_EQ(legacySetSoundType(protocol::kSoundWave), 1);
  EXPECT_NE(soundType().find("REG_DWORD    0x2"), std::string::npos) << soundType();
  ASSERT_TRUE(driver.act("tap 1024 2048 300ms"));
  at = waitForSounds({shippedSound("DownSound.wav"), shippedSound("UpSound.wav")}, at);
  ASSERT_NE(at, std::string::npos) << "the next tap plays the wave files";

  ASSERT_TRUE(send(*window, protocol::kSetSoundTypeMessage, 1));  // no mode: nothing changes
  EXPECT_NE(soundType().find("REG_DWORD    0x2"), std::string::npos) << soundType();
  ASSERT_TRUE(driver.act("tap 1024 2048 300ms"));
  EXPECT_NE(waitForSounds({shippedSound("DownSound.wav"), shippedSound("UpSound.wav")}, at), std::string::npos);

  ASSERT_TRUE(send(*window, 2416, 0));
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(driver.simulatorLog().find("host: MI"), std::string::npos) << "quitting is no log-off";
}

TEST_F(EventhostEndToEndTest, SessionEndRestsTheControllerAndTakesItOffTheList) {
  BackgroundProgram host(programPath("eventhost"), {}, sandbox.path("eventhost.out"), sandbox.path("eventhost.err"));
  ASSERT_TRUE(waitForWindow());
  tpx::reg::Registry registry;
  uint32_t value = 0;
  ASSERT_EQ(tpx::reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", value), tpx::reg::Result::Success);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(), 0);
  EXPECT_TRUE(driver.simulatorSaw("host: MI")) << driver.simulatorLog();
  EXPECT_EQ(tpx::reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", value),
            tpx::reg::Result::FileNotFound);
}

// USB_DEVICE0 beside the serial controller: its taps sound, and unplugged and plugged in
// again, it is supplied anew.
TEST_F(UsbEventhostEndToEndTest, AUsbControllersTapsSoundBeforeAndAfterAReplug) {
  constexpr int kUsb = 1;  // the simulator of USB_DEVICE0
  BackgroundProgram host(programPath("eventhost"), {}, sandbox.path("eventhost.out"), sandbox.path("eventhost.err"));
  const auto window = waitForWindow();
  ASSERT_TRUE(window) << readFile(sandbox.path("eventhost.err"));
  ASSERT_TRUE(send(*window, protocol::kSetSoundTypeMessage, protocol::kBeepSoundWord));
  const size_t at = tapUntilBeeps(kUsb, 0);
  ASSERT_NE(at, std::string::npos) << "a USB tap beeps, down then up";
  // Out for longer than a pass of the watcher, as a hand unplugs and plugs it.
  ASSERT_TRUE(driver.replugUsb(kUsb, "USB_DEVICE0", std::chrono::seconds(3))) << driver.failure();
  EXPECT_NE(tapUntilBeeps(kUsb, at), std::string::npos) << "supplied again after the replug";
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(), 0);
}

// The USB controller's wake-up notice: half a second later the window with the keyboard's
// focus gets one press and one release of the space bar.
TEST_F(UsbEventhostEndToEndTest, AWakeUpPressesTheSpaceBarForTheFocusedWindowHalfASecondLater) {
  constexpr int kUsb = 1;
  auto x = XServer::start(sandbox, XServer::Kind::Xvfb);
  if (!x) GTEST_SKIP() << "no Xvfb";
  x->watchInput(true);
  BackgroundProgram host(programPath("eventhost"), {}, sandbox.path("eventhost.out"), sandbox.path("eventhost.err"));
  const auto window = waitForWindow();
  ASSERT_TRUE(window) << readFile(sandbox.path("eventhost.err"));
  ASSERT_TRUE(send(*window, protocol::kSetSoundTypeMessage, protocol::kBeepSoundWord));
  ASSERT_NE(tapUntilBeeps(kUsb, 0), std::string::npos) << "the watcher has supplied the controller";

  const auto noticeSent = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver.act("notice", kUsb));
  const auto keys = x->keys(2, 8000);
  ASSERT_EQ(keys.size(), 2u) << readFile(sandbox.path("eventhost.err"));
  EXPECT_TRUE(x->keys(1, 1000).empty()) << "one press and one release, nothing more";
  EXPECT_TRUE(keys[0].press);
  EXPECT_FALSE(keys[1].press);
  for (const auto& k : keys) EXPECT_EQ(k.keysym, static_cast<unsigned long>(XK_space));
  EXPECT_GE(keys[0].seen - noticeSent, std::chrono::milliseconds(500)) << "not before half a second";
  EXPECT_LT(keys[0].seen - noticeSent, std::chrono::seconds(4));
  EXPECT_GE(keys[1].serverTime - keys[0].serverTime, 90u) << "released about 100 ms later";
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
