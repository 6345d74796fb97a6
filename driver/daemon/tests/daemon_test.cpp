// The daemon as a user runs it: tpxsim on a pseudo-terminal registered as COM3,
// COMPORT 3 set with the store, TpxRs232 writing pointer records to a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "admin_codes.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx::driver {
namespace {

using namespace tpx::protocol;

using testing::BackgroundProgram;
using testing::programPath;
using testing::readFile;
using testing::waitForText;

TEST(DaemonTest, ScriptedTapBecomesRecordsAndSigtermEndsCleanly) {
  testing::Sandbox sandbox;
  std::ofstream(sandbox.path("script.txt")) << "wait 1500ms\ntap 2048 2048 80ms\n";
  BackgroundProgram sim(programPath("tpxsim"), {"--register", "COM3", "--script", sandbox.path("script.txt")},
                        sandbox.path("sim.out"), sandbox.path("sim.log"));
  ASSERT_TRUE(waitForText(sandbox.path("sim.out"), "registered as COM3"));
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  ASSERT_EQ(reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3), reg::Result::Success);

  BackgroundProgram daemon(programPath("TpxRs232"), {"--allow-pty", "--pointer", "record:" + sandbox.path("p.log")},
                           sandbox.path("daemon.out"), sandbox.path("daemon.log"));
  ASSERT_TRUE(waitForText(sandbox.path("p.log"), "buttons=0x0002", 15000)) << readFile(sandbox.path("daemon.log"));
  const std::string records = readFile(sandbox.path("p.log"));
  EXPECT_EQ(records.find("mouse unit=0 flags=0x0001 buttons=0x0001 data=0 raw=0 x=32775 y=32759 extra=0\n"), 0u)
      << records;
  EXPECT_NE(records.find("buttons=0x0002 data=0 raw=0 x=32775 y=32759"), std::string::npos);

  // The control device answers while it runs; the admin socket is owner-only.
  ControlClient client;
  ASSERT_EQ(client.open("\\\\.\\TpxRs232D"), status::kSuccess);
  uint8_t out[2];
  uint32_t n = 0;
  const uint8_t in[] = {0};
  ASSERT_TRUE(client.ioControl(touchCode(kGetVersion), in, out, n));
  EXPECT_EQ(out[0], 6);
  ControlClient admin;
  ASSERT_EQ(admin.openPath(sandbox.runtimeDir() + "/TpxRs232.admin"), status::kSuccess);
  uint8_t wmi[24];
  const uint8_t guid[4] = {};
  EXPECT_TRUE(admin.ioControl(adminCode(kMajorSystemControl, kQueryAllData), guid, wmi, n));
  EXPECT_EQ(n, 24u);

  // The slot's sixteen values and the controller list are in the store.
  const auto query = testing::runProgram(programPath("tpxreg"), {"query", protocol::deviceKey(0)});
  for (const char* name : {"Rotation", "DisableReport", "BAUDRATE", "ReportMode", "DownSound", "UpSound", "RightStatus",
                           "BPX", "BPY", "CP1X", "CP1Y", "CP2X", "CP2Y", "CP3X", "CP3Y", "COMPORT"})
    EXPECT_NE(query.out.find(std::string("    ") + name + "    REG_DWORD"), std::string::npos) << name;

  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
  EXPECT_NE(readFile(sandbox.path("daemon.log")).find("stopped"), std::string::npos);
  // The control device went with the daemon.
  EXPECT_FALSE(client.ioControl(touchCode(kGetVersion), in, out, n));
}

// tpxsim on a new pseudo-terminal registered as COM3, and slot 0 set to COM3.
std::unique_ptr<BackgroundProgram> startControllerOnCom3(testing::Sandbox& sandbox) {
  auto sim = std::make_unique<BackgroundProgram>(programPath("tpxsim"), std::vector<std::string>{"--register", "COM3"},
                                                 sandbox.path("sim.out"), sandbox.path("sim.log"));
  EXPECT_TRUE(waitForText(sandbox.path("sim.out"), "registered as COM3"));
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  EXPECT_EQ(reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3), reg::Result::Success);
  return sim;
}

// A tool's query-stop and cancel-stop on the admin socket while SIGHUPs reload the device:
// every request is answered and the device serves control requests afterwards.
TEST(DaemonTest, AdminRequestsRacingReloadsAreAllAnswered) {
  testing::Sandbox sandbox;
  const auto sim = startControllerOnCom3(sandbox);
  BackgroundProgram daemon(programPath("TpxRs232"), {"--allow-pty", "--pointer", "none"}, sandbox.path("daemon.out"),
                           sandbox.path("daemon.log"));
  ASSERT_TRUE(waitForText(sandbox.path("daemon.log"), "serving"));

  std::atomic<bool> stormOver{false};
  std::atomic<int> answered{0};
  auto requests = std::async(std::launch::async, [&] {
    ControlClient admin;
    if (admin.openPath(sandbox.runtimeDir() + "/TpxRs232.admin") != status::kSuccess) return false;
    uint32_t n = 0;
    while (!stormOver) {
      for (uint8_t minor : {kQueryStopDevice, kQueryStopDevice, kCancelStopDevice}) {
        if (!admin.ioControl(adminCode(kMajorPnp, minor), {}, {}, n)) return false;
        ++answered;
      }
    }
    return true;
  });
  for (int i = 0; i < 5; ++i) {
    daemon.signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  stormOver = true;
  ASSERT_EQ(requests.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "an admin request hung";
  EXPECT_TRUE(requests.get());
  EXPECT_GT(answered.load(), 0);

  ControlClient client;
  ASSERT_EQ(client.open("\\\\.\\TpxRs232D"), status::kSuccess);
  auto version = std::async(std::launch::async, [&] {
    uint8_t out[2];
    uint32_t n = 0;
    const uint8_t in[] = {0};
    return client.ioControl(touchCode(kGetVersion), in, out, n) && out[0] == 6;
  });
  ASSERT_EQ(version.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the control queue stayed held";
  EXPECT_TRUE(version.get());
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

// Without --allow-pty the installed driver's rules hold: a pseudo-terminal in the COM map
// is a port that cannot be opened, the log says why, and the daemon serves on.
TEST(DaemonTest, APseudoTerminalIsRefusedWithoutTheOption) {
  testing::Sandbox sandbox;
  const auto sim = startControllerOnCom3(sandbox);
  BackgroundProgram daemon(programPath("TpxRs232"), {"--pointer", "none"}, sandbox.path("daemon.out"),
                           sandbox.path("daemon.log"));
  ASSERT_TRUE(waitForText(sandbox.path("daemon.log"), "cannot open COM3", 10000))
      << readFile(sandbox.path("daemon.log"));
  EXPECT_NE(readFile(sandbox.path("daemon.log")).find("is a pseudo-terminal"), std::string::npos);
  ControlClient client;
  ASSERT_EQ(client.open("\\\\.\\TpxRs232D"), status::kSuccess);
  uint8_t out[2];
  uint32_t n = 0;
  const uint8_t in[] = {0};
  EXPECT_TRUE(client.ioControl(touchCode(kGetVersion), in, out, n));
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

// The environment allows pseudo-terminals as --allow-pty does, so that a scanner started
// with the same environment and the driver agree.
TEST(DaemonTest, APseudoTerminalIsOpenedWhenTheEnvironmentAllowsIt) {
  testing::Sandbox sandbox;
  const auto sim = startControllerOnCom3(sandbox);
  ::setenv(kAllowPtyVariable, "1", 1);
  BackgroundProgram daemon(programPath("TpxRs232"), {"--pointer", "none"}, sandbox.path("daemon.out"),
                           sandbox.path("daemon.log"));
  ::unsetenv(kAllowPtyVariable);
  ASSERT_TRUE(waitForText(sandbox.path("daemon.log"), "COM3 open on", 10000)) << readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(readFile(sandbox.path("daemon.log")).find("no COM port is configured"), std::string::npos);
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

// Started with nothing configured, the driver says how to configure a port, and serves on.
TEST(DaemonTest, NoConfiguredPortIsExplained) {
  testing::Sandbox sandbox;
  BackgroundProgram daemon(programPath("TpxRs232"), {"--pointer", "none"}, sandbox.path("daemon.out"),
                           sandbox.path("daemon.log"));
  ASSERT_TRUE(waitForText(sandbox.path("daemon.log"), "no COM port is configured", 10000))
      << readFile(sandbox.path("daemon.log"));
  for (const char* hint : {"Portsift", "tpxreg add", "COMPORT"})
    EXPECT_NE(readFile(sandbox.path("daemon.log")).find(hint), std::string::npos) << hint;
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

TEST(DaemonTest, HelpAndBadOptions) {
  auto r = testing::runProgram(programPath("TpxRs232"), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--pointer"), std::string::npos);
  r = testing::runProgram(programPath("TpxRs232"), {"--frobnicate"});
  EXPECT_EQ(r.exitCode, 2);
  testing::Sandbox sandbox;
  r = testing::runProgram(programPath("TpxRs232"), {"--pointer", "record:" + sandbox.path("no/dir/p.log")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace tpx::driver
