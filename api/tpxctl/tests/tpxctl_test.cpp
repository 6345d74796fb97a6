// tpxctl as a person at a shell uses it, against the driver on the simulated controller.
#include <gtest/gtest.h>

#include <csignal>

#include "driver_on_simulator.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/x_server.h"

namespace {

using tpx::testing::programPath;
using tpx::testing::runProgram;

TEST(TpxctlTest, ListSetGetAndSendOnTheDriver) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  ASSERT_EQ(driver.failure(), "");
  const auto tpxctl = programPath("tpxctl");

  auto r = runProgram(tpxctl, {"list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("RS232_DEVICE0  serial     COM3  drawing      0 (0 degrees)   on           1        " TPX_VERSION
                       "   down on, up on\n"),
            std::string::npos)
      << r.out;

  r = runProgram(tpxctl, {"set", "RS232_DEVICE0", "rotation=1", "sensitivity=3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(driver.simulatorSaw("host: SP9C0300 ")) << driver.simulatorLog();
  r = runProgram(tpxctl, {"get", "RS232_DEVICE0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line :
       {"RS232_DEVICE0 (serial, COM3)\n", "rotation            1 (90 degrees)\n", "sensitivity         3\n",
        "report-mode         drawing\n", "right-click-time    1000 ms\n", "measure-time        10\n",
        "outfocus            32\n", "display             1\n", "driver-version      " TPX_VERSION "\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  r = runProgram(tpxctl, {"send", "RS232_DEVICE0", "OI"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "reply: <SOH>TPX SIM 6.3<CR>\nhex:   01 54 50 58 20 53 49 4D 20 36 2E 33 0D\n");
}

// The calibration as the store and the controller hold it: a fresh device key has the
// plain mapping of its base point; three points measured elsewhere make it a calibration.
TEST(TpxctlTest, CalibrationShowsTheStoredPointsAndTheControllersTable) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  ASSERT_EQ(driver.failure(), "");
  const auto tpxctl = programPath("tpxctl");
  auto r = runProgram(tpxctl, {"calibration", "RS232_DEVICE0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("mapping             plain"), std::string::npos) << r.out;
  // The simulated controller's factory table, centre first, then the ring from the right
  // middle, each entry in the controller's centre-relative form (2048 is 0, 3968 is 1920,
  // 128 is 2176).
  EXPECT_NE(r.out.find("linearity-table     (0, 0) (1920, 0) (1920, 2176) (0, 2176) (2176, 2176)"), std::string::npos)
      << r.out;

  tpx::reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  ASSERT_EQ(tpx::reg::setDword(registry, tpx::protocol::deviceKey(0), "CP1X", 3900), tpx::reg::Result::Success);
  r = runProgram(tpxctl, {"calibration", "RS232_DEVICE0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("CP1 (3900, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mapping             three-point calibration"), std::string::npos) << r.out;

  r = runProgram(tpxctl, {"calibration", "RS232_DEVICE5"});
  EXPECT_EQ(r.exitCode, 1);
}

TEST(TpxctlTest, ClearErrorsAndExitStatuses) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  ASSERT_EQ(driver.failure(), "");
  const auto tpxctl = programPath("tpxctl");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  for (const Case& c : {
           Case{{"get", "RS232_DEVICE7"}, 1, "no controller RS232_DEVICE7 (listed: RS232_DEVICE0)"},
           Case{{"set", "RS232_DEVICE0", "brightness=3"}, 2, "unknown key \"brightness\""},
           Case{{"set", "RS232_DEVICE0", "rotation=1", "sensitivity=9"}, 2, "bad value \"9\" for sensitivity"},
           Case{{"send", "RS232_DEVICE0", "Z"}, 1, "no reply from RS232_DEVICE0"},
           Case{{"send", "RS232_DEVICE0", "TOOLONGFRAME"}, 2, "1 to 8 printable characters"},
           Case{{"frobnicate"}, 2, "unknown command"},
           Case{{}, 2, "no command"},
       }) {
    const auto r = runProgram(tpxctl, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A usage error changes nothing, even in the settings before the bad one.
  EXPECT_EQ(driver.simulatorLog().find("SP9C"), std::string::npos);
  const auto help = runProgram(tpxctl, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("right-click-time"), std::string::npos);
}

TEST(TpxctlTest, WithoutTheDriverItSaysWhy) {
  tpx::testing::Sandbox sandbox;
  auto r = runProgram(programPath("tpxctl"), {"list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the touch driver TpxRs232 is not running"), std::string::npos) << r.err;
  r = runProgram(programPath("tpxctl"), {"get", "RS232_DEVICE0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no controller is listed: is the driver running?"), std::string::npos) << r.err;
  // Listed from an earlier run, but its driver is not there now.
  tpx::reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  ASSERT_EQ(tpx::reg::setDword(registry, tpx::protocol::kTpxRootKey, tpx::protocol::controllerListValue(0), 1),
            tpx::reg::Result::Success);
  r = runProgram(programPath("tpxctl"), {"get", "RS232_DEVICE0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open RS232_DEVICE0"), std::string::npos) << r.err;
}

// Simulated taps seen live while the drivers keep their own output: down with the left
// button at its pixel on the X display, then up; a watcher of one controller sees its taps
// alone, a watcher of all sees the serial and the USB controller's.
TEST(TpxctlTest, WatchShowsATapWithItsPixel) {
  tpx::testing::Sandbox sandbox;
  auto x = tpx::testing::XServer::start(sandbox, tpx::testing::XServer::Kind::Xvfb);
  if (!x) GTEST_SKIP() << "no Xvfb";
  tpx::testing::DriverOnSimulator driver(sandbox, {.usbControllers = 1});
  ASSERT_EQ(driver.failure(), "");
  struct Watcher {
    std::vector<std::string> args;
    std::string watching;
    bool seesSerial, seesUsb;
  };
  const Watcher watchers[] = {{{"watch", "RS232_DEVICE0"}, "watching RS232_DEVICE0", true, false},
                              {{"watch", "USB_DEVICE0"}, "watching USB_DEVICE0", false, true},
                              {{"watch"}, "watching every controller", true, true}};
  std::vector<std::unique_ptr<tpx::testing::BackgroundProgram>> running;
  for (size_t i = 0; i < std::size(watchers); ++i) {
    const std::string out = sandbox.path("watch" + std::to_string(i));
    running.push_back(
        std::make_unique<tpx::testing::BackgroundProgram>(programPath("tpxctl"), watchers[i].args, out, out + ".err"));
    ASSERT_TRUE(tpx::testing::waitForText(out, watchers[i].watching)) << tpx::testing::readFile(out + ".err");
  }
  ASSERT_TRUE(driver.act("tap 1024 2048 80ms"));
  ASSERT_TRUE(driver.act("tap 1024 2048 80ms", 1));  // the USB controller
  for (size_t i = 0; i < std::size(watchers); ++i) {
    const Watcher& w = watchers[i];
    const std::string out = sandbox.path("watch" + std::to_string(i));
    const std::string last = w.seesUsb ? "USB_DEVICE0  up    raw 1024 2048" : "RS232_DEVICE0  up    raw 1024 2048";
    ASSERT_TRUE(tpx::testing::waitForText(out, last)) << tpx::testing::readFile(out);
    if (w.seesUsb && w.seesSerial) {  // the serial tap came first: its lines are there too
      ASSERT_TRUE(tpx::testing::waitForText(out, "RS232_DEVICE0  up    raw 1024 2048"));
    }
    const std::string seen = tpx::testing::readFile(out);
    for (const auto& [name, expected] :
         {std::pair{"RS232_DEVICE0", w.seesSerial}, std::pair{"USB_DEVICE0", w.seesUsb}}) {
      const std::string down = std::string(name) + "  down  raw 1024 2048  absolute 16387 32759  pixel 256 383 on " +
                               "\\\\.\\DISPLAY1  buttons left-down";
      EXPECT_EQ(seen.find(down) != std::string::npos, expected) << w.watching << " / " << name << ":\n" << seen;
      EXPECT_EQ(seen.find(std::string(name) + "  up") != std::string::npos, expected) << w.watching << ":\n" << seen;
    }
    EXPECT_NE(seen.find("buttons left-up"), std::string::npos) << seen;
  }
  // The drivers' own output is there as well.
  EXPECT_NE(driver.pointerRecords().find("buttons=0x0001"), std::string::npos) << driver.pointerRecords();
  for (auto& w : running) {
    w->signal(SIGTERM);
    EXPECT_EQ(w->wait(), 128 + SIGTERM);
  }
}

// A linearity table written through the driver and stored with "PL" changes the raw point
// the controller reports, as the table says: here every target was read 100 units too far
// right, so a touch at x 1200 is reported at 1100.
TEST(TpxctlTest, WatchShowsTheLinearityTableInForce) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  ASSERT_EQ(driver.failure(), "");
  const auto tpxctl = programPath("tpxctl");
  // A reply can be lost on the line the driver's own exchanges share: a frame is sent again
  // then (setting a parameter twice does no harm).
  const auto sent = [&tpxctl](const std::string& frame) {
    for (int attempt = 0; attempt < 3; ++attempt)
      if (runProgram(tpxctl, {"send", "RS232_DEVICE0", frame}).exitCode == 0) return true;
    return false;
  };
  // The targets, centre first, then the ring from the right middle.
  const int targets[9][2] = {{2048, 2048}, {3968, 2048}, {3968, 128},  {2048, 128}, {128, 128},
                             {128, 2048},  {128, 3968},  {2048, 3968}, {3968, 3968}};
  for (unsigned e = 0; e < 9; ++e) {
    // The five-byte controller's form: the reading with bit 11 turned over.
    for (const auto& [parameter, reading] :
         {std::pair{0x10 + 2 * e, targets[e][0] + 100}, {0x11 + 2 * e, targets[e][1]}}) {
      char frame[16];
      std::snprintf(frame, sizeof frame, "SP%02X%04X", parameter, static_cast<unsigned>(reading ^ 0x800));
      ASSERT_TRUE(sent(frame)) << frame;
    }
  }
  ASSERT_TRUE(sent("PL"));
  const std::string out = sandbox.path("watch.out");
  tpx::testing::BackgroundProgram watch(tpxctl, {"watch"}, out, sandbox.path("watch.err"));
  ASSERT_TRUE(tpx::testing::waitForText(out, "watching every controller"));
  ASSERT_TRUE(driver.act("tap 1200 700 80ms"));
  EXPECT_TRUE(tpx::testing::waitForText(out, "RS232_DEVICE0  up    raw 1100  700")) << tpx::testing::readFile(out);
  watch.signal(SIGTERM);
  EXPECT_EQ(watch.wait(), 128 + SIGTERM);
}

}  // namespace
