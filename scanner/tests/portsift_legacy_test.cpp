// Portsift's legacy path on the real driver: the controller it finds goes to the driver
// through the virtual device \\.\TPX232.VXD (slot 0, port and 9600).
#include <gtest/gtest.h>

#include <stdlib.h>

#include "scan_testbed.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::testing {
namespace {

TEST(PortsiftLegacyTest, HandsTheControllerToTheDriverThroughTheVirtualDevice) {
  Sandbox sandbox;
  ScanTestbed bed(sandbox, {{.com = 1}, {.com = 3, .controller = true, .heldOnSlot = 0}});
  ASSERT_EQ(bed.failure(), "");
  ::setenv("TPX_PLATFORM", "legacy", 1);
  const ProgramResult run = runProgram(programPath("Portsift"), {"--text", "--allow-pty", "-u"});
  ::unsetenv("TPX_PLATFORM");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("COM3: found a device.\n"), std::string::npos) << run.out;
  // Told to be quiet and released through the virtual device, probed, then opened by the
  // driver again on the port the scanner handed over (its handshake) and set to its mode.
  EXPECT_TRUE(bed.waitForLastCommands(3, {"MI", "Z", "R", "Z", "R", "Uu", "GP9E", "MS"}))
      << ::testing::PrintToString(bed.commandsSeen(3));
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  uint32_t port = 0, listed = 0;
  EXPECT_EQ(reg::queryDword(registry, protocol::deviceKey(0), "COMPORT", port), reg::Result::Success);
  EXPECT_EQ(port, 3u);
  // The driver lists the controller once it has its port again.
  EXPECT_EQ(reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", listed), reg::Result::Success);
}

}  // namespace
}  // namespace tpx::testing
