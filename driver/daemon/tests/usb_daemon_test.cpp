// The USB driver as a user runs it: TpxRs232 --usb --simulated-hid, and tpxsim --usb
// plugged in, unplugged and plugged in again; the controller list follows.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx::driver {
namespace {

using testing::BackgroundProgram;
using testing::programPath;
using testing::readFile;
using testing::waitForText;

class UsbDaemonTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  int plugs = 0;

  std::unique_ptr<BackgroundProgram> plugIn() {
    const std::string out = sandbox.path("sim" + std::to_string(++plugs) + ".out");
    auto sim = std::make_unique<BackgroundProgram>(programPath("tpxsim"), std::vector<std::string>{"--usb"}, out,
                                                   sandbox.path("sim.log"));
    EXPECT_TRUE(waitForText(out, "USB controller on"));
    return sim;
  }
  bool listed() {
    uint32_t v = 0;
    return reg::queryDword(registry, protocol::kTpxRootKey, "USB_DEVICE0", v) == reg::Result::Success;
  }
  // Waits until USB_DEVICE0 is listed (or not).
  bool waitListed(bool want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (listed() != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

TEST_F(UsbDaemonTest, TheListFollowsUnplugAndReplug) {
  BackgroundProgram daemon(programPath("TpxRs232"), {"--usb", "--simulated-hid", "--pointer", "none"},
                           sandbox.path("daemon.out"), sandbox.path("daemon.log"));
  ASSERT_TRUE(waitForText(sandbox.path("daemon.log"), "serving \\\\.\\TpxUsbMgr"));
  auto sim = plugIn();
  ASSERT_TRUE(waitListed(true)) << readFile(sandbox.path("daemon.log"));

  sim->signal(SIGTERM);  // tpxsim ends: the controller is unplugged
  sim->wait();
  ASSERT_TRUE(waitListed(false)) << readFile(sandbox.path("daemon.log"));
  EXPECT_TRUE(waitForText(sandbox.path("daemon.log"), "went away"));
  // The going controller left the folder before it hung up: the driver did not take it again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string log = readFile(sandbox.path("daemon.log"));
  size_t taken = 0;
  for (size_t at = log.find("(0000:0001)"); at != std::string::npos; at = log.find("(0000:0001)", at + 1)) ++taken;
  EXPECT_EQ(taken, 1u) << log;

  sim = plugIn();
  ASSERT_TRUE(waitListed(true)) << readFile(sandbox.path("daemon.log"));
  // A reload lets the controller go and takes it again.
  daemon.signal(SIGHUP);
  EXPECT_TRUE(waitForText(sandbox.path("daemon.log"), "SIGHUP"));
  EXPECT_TRUE(waitListed(true));

  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
  sim->signal(SIGTERM);
  sim->wait();
  // No socket is left behind: neither a device's nor its feature endpoint's.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.runtimeDir() + "/hid", ec))
    EXPECT_FALSE(entry.is_socket(ec)) << entry.path();
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(UsbDaemonTest, SimulatedControllersAreTakenOnlyWhenAllowed) {
  BackgroundProgram daemon(programPath("TpxRs232"), {"--usb", "--pointer", "none"}, sandbox.path("daemon.out"),
                           sandbox.path("daemon.log"));
  ASSERT_TRUE(waitForText(sandbox.path("daemon.log"), "serving \\\\.\\TpxUsbMgr"));
  EXPECT_TRUE(waitForText(sandbox.path("daemon.log"), "no USB controller is listed: set HidIds"));
  auto sim = plugIn();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(listed());
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

}  // namespace
}  // namespace tpx::driver
