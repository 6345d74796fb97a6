// The driver on a real X server: with --pointer xtest, touches move the X pointer to the
// pixel the mapping gives and windows receive the clicks. Xvfb serves for one display;
// Xorg with the dummy video driver for two RandR monitors.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "simulated_controller.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"
#include "tpx/testing/x_server.h"

// Last: Xlib's macros clash with ordinary names.
#include <X11/Xlib.h>

namespace tpx::driver {
namespace {

using namespace tpx::protocol;

using namespace std::chrono_literals;

using tpx::testing::XServer;

class X11PointerTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  PseudoTerminal pty;
  std::unique_ptr<XServer> x;
  std::unique_ptr<sim::SimulatedController> controller;
  std::optional<tpx::testing::BackgroundProgram> daemon;

  void TearDown() override {
    if (daemon) daemon->signal(SIGTERM), daemon->wait();
    if (controller) controller->stop();
  }

  bool startAll(bool twoMonitors, uint16_t displayParameter) {
    x = XServer::start(sandbox, twoMonitors ? XServer::Kind::XorgDummy : XServer::Kind::Xvfb);
    if (!x) return false;
    EXPECT_TRUE(pty.open());
    controller = std::make_unique<sim::SimulatedController>(pty.master.get(), sim::ControllerModel());
    controller->setParameter(0x9E, displayParameter);
    controller->start();
    commap::assign(registry, pty.slavePath, 3);
    reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3);
    x->watchInput();
    daemon.emplace(tpx::testing::programPath("TpxRs232"), std::vector<std::string>{"--allow-pty", "--pointer", "xtest"},
                   sandbox.path("daemon.out"), sandbox.path("daemon.log"));
    EXPECT_TRUE(controller->waitForFrames(4, 10000)) << tpx::testing::readFile(sandbox.path("daemon.log"));
    std::this_thread::sleep_for(200ms);
    return true;
  }
};

TEST_F(X11PointerTest, TapsClickWhereTheMappingSaysOnXvfb) {
  if (!startAll(false, 0)) GTEST_SKIP() << "no Xvfb";
  // Raw (2048, 2048) -> absolute (32775, 32759) -> 1024 x 768 pixels (512, 383).
  controller->tap(2048, 2048, 80);
  auto clicks = x->clicks(2);
  ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(clicks[0].type, ButtonPress);
  EXPECT_EQ(clicks[0].button, 1u);
  EXPECT_EQ(clicks[0].x, 512);
  EXPECT_EQ(clicks[0].y, 383);
  EXPECT_EQ(clicks[1].type, ButtonRelease);
  EXPECT_EQ(clicks[1].button, 1u);
  EXPECT_EQ(x->pointer(), (std::pair<int, int>{512, 383}));

  // A manual right click armed through the control device.
  ControlClient device;
  ASSERT_EQ(device.open("\\\\.\\TpxRs232D"), status::kSuccess);
  const uint8_t arm[] = {1};
  uint32_t n = 0;
  ASSERT_TRUE(device.ioControl(touchCode(kSetManualRightClick), arm, {}, n));
  controller->tap(1024, 3072, 80);  // a quarter across, three quarters down
  clicks = x->clicks(2);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].type, ButtonPress);
  EXPECT_EQ(clicks[0].button, 3u);
  EXPECT_EQ(clicks[1].type, ButtonRelease);
  EXPECT_EQ(clicks[1].button, 3u);
  EXPECT_NEAR(clicks[0].x, 256, 2);
  EXPECT_NEAR(clicks[0].y, 576, 2);
}

TEST_F(X11PointerTest, DriverOutlivesAnXServerRestartAndClicksOnTheNewOne) {
  if (!startAll(false, 0)) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(x->restart());
  x->watchInput();
  controller->tap(2048, 2048, 80);  // meets the old server's closed connection: dropped
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(daemon->running()) << "exit " << daemon->wait() << "\n"
                                 << tpx::testing::readFile(sandbox.path("daemon.log"));

  // The output reconnects at most once a second; tap until a click comes.
  std::vector<tpx::testing::Click> clicks;
  for (int i = 0; i < 8 && clicks.empty(); ++i) {
    controller->tap(2048, 2048, 80);
    clicks = x->clicks(2, 1000);
  }
  ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(clicks[0].type, ButtonPress);
  EXPECT_EQ(clicks[0].x, 512);
  EXPECT_EQ(clicks[1].type, ButtonRelease);
  EXPECT_TRUE(daemon->running());
}

TEST_F(X11PointerTest, SecondDisplayControllerLandsOnTheSecondMonitor) {
  // Display parameter 0x05: side by side, position 1.
  if (!startAll(true, 0x0500)) GTEST_SKIP() << "no Xorg with the dummy driver";
  const std::string split = x->splitIntoTwoMonitors();
  ASSERT_TRUE(split.empty()) << split;
  x->watchInput();  // a window over the whole, wider screen
  // The driver learns the monitors when it starts: restart it now that they exist.
  daemon->signal(SIGTERM);
  daemon->wait();
  daemon.emplace(tpx::testing::programPath("TpxRs232"), std::vector<std::string>{"--allow-pty", "--pointer", "xtest"},
                 sandbox.path("daemon.out"), sandbox.path("daemon.log"));
  std::this_thread::sleep_for(1500ms);

  controller->tap(2048, 2048, 80);
  const auto clicks = x->clicks(2);
  ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(clicks[0].button, 1u);
  EXPECT_GE(clicks[0].x, 1024);  // on the second monitor
  EXPECT_EQ(clicks[0].x, 1024 + 512);
  EXPECT_EQ(clicks[0].y, 383);
}

TEST_F(X11PointerTest, FollowsTheMonitorsWhenTheyAreRearrangedWithoutARestart) {
  if (!startAll(true, 0)) GTEST_SKIP() << "no Xorg with the dummy driver";
  // The driver runs while the monitors change under it.
  struct Step {
    int leftWidth;
    int centreX;  // 65535 units span the display at (0, 0), wherever the primary is
  };
  for (const Step& s : {Step{1024, 512}, Step{512, 256}, Step{1536, 768}}) {
    const std::string moved = x->arrangeTwoOutputs(s.leftWidth, "right");
    ASSERT_TRUE(moved.empty()) << moved;
    if (s.leftWidth == 1024) x->watchInput();  // over the whole 2048 x 768, which stays
    controller->tap(2048, 2048, 80);
    const auto clicks = x->clicks(2);
    ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
    EXPECT_EQ(clicks[0].x, s.centreX) << "left monitor " << s.leftWidth << " wide";
    EXPECT_EQ(clicks[0].y, 383);
  }
}

}  // namespace
}  // namespace tpx::driver
