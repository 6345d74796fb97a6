// Portsift as a user runs it over a shell, on the real driver: three ports in the COM map,
// nothing on COM1, a controller on COM2 that the driver held on slot 0, a controller on COM3.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "scan_testbed.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::testing {
namespace {

TEST(PortsiftEndToEndTest, TakesThePortsFindsBothControllersAndHandsThemToTheDriver) {
  Sandbox sandbox;
  ScanTestbed bed(sandbox,
                  {{.com = 1}, {.com = 2, .controller = true, .heldOnSlot = 0}, {.com = 3, .controller = true}});
  ASSERT_EQ(bed.failure(), "");

  const ProgramResult run = runProgram(programPath("Portsift"), {"--text", "--allow-pty", "-u"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("COM1: detecting...\nCOM2:\nCOM3:\n\n")) << run.out;
  EXPECT_TRUE(
      run.out.ends_with("COM1: no device.\nCOM2: found a device.\nCOM3: found a device.\nFinished to scan\n"
                        "\n"
                        "Select close(x) to exit the program.\n\n"))
      << run.out;
  // COM2: told to be quiet through the driver, released, probed, then opened by the driver
  // again (its handshake) and set to the driver's report mode.
  EXPECT_TRUE(bed.waitForLastCommands(2, {"MI", "Z", "R", "Z", "R", "Uu", "GP9E", "MS"}))
      << ::testing::PrintToString(bed.commandsSeen(2));
  EXPECT_TRUE(bed.waitForLastCommands(3, {"Z", "R", "Z", "R", "Uu", "GP9E", "MS"}))
      << ::testing::PrintToString(bed.commandsSeen(3));
  std::vector<uint8_t> probe = protocol::commandFrame("Z");
  for (int i = 0; i < 3; ++i) {
    const auto r = protocol::commandFrame("R");
    probe.insert(probe.end(), r.begin(), r.end());
  }
  EXPECT_EQ(bed.bytesWritten(1), probe);

  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  for (const auto& [slot, port] : {std::pair{0u, 0u}, {1u, 2u}, {2u, 3u}}) {
    uint32_t value = 0xFFFF;
    EXPECT_EQ(reg::queryDword(registry, protocol::deviceKey(slot), "COMPORT", value), reg::Result::Success) << slot;
    EXPECT_EQ(value, port) << slot;
  }
  uint32_t listed = 0;
  EXPECT_NE(reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", listed), reg::Result::Success);
  for (const char* value : {"RS232_DEVICE1", "RS232_DEVICE2"}) {
    EXPECT_EQ(reg::queryDword(registry, protocol::kTpxRootKey, value, listed), reg::Result::Success) << value;
    EXPECT_EQ(listed, 1u) << value;
  }
}

// Over a shell the program ends as the window does: at once with -u, else when the user
// ends it (Ctrl-C, SIGTERM), which also stops a scan under way.
TEST(PortsiftEndToEndTest, AnEndSignalEndsItAfterTheScanOrInTheMiddleOfIt) {
  for (const bool midScan : {false, true}) {
    SCOPED_TRACE(midScan ? "in the middle of the scan" : "after the scan");
    Sandbox sandbox;
    PseudoTerminal empty;
    if (midScan) {
      ASSERT_TRUE(empty.open());
      reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
      ASSERT_EQ(commap::assign(registry, empty.slavePath, 1), reg::Result::Success);
    }
    BackgroundProgram portsift(programPath("Portsift"), {"--text", "--allow-pty"}, sandbox.path("out"),
                               sandbox.path("err"));
    ASSERT_TRUE(waitForText(sandbox.path("out"), midScan ? "COM1: detecting..." : "Finished to scan"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(portsift.running()) << "it waits to be ended";

    portsift.signal(SIGTERM);
    EXPECT_EQ(portsift.wait(5000), 0);
    // Ended in the middle, the scan never reaches its final text.
    EXPECT_EQ(readFile(sandbox.path("out")).find("Finished to scan") != std::string::npos, !midScan);
  }
}

}  // namespace
}  // namespace tpx::testing
