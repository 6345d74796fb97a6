// The legacy build against the real driver daemons: the serial driver's virtual device with
// the simulated serial controller on COM3, and the USB driver's feature endpoint with a
// simulated USB controller. A C program on the header, run through the loader path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "driver_on_simulator.h"

namespace {

using tpx::testing::DriverOnSimulator;
using tpx::testing::Sandbox;

TEST(LegacyEndToEndTest, ACProgramListsSetsReadsAndArmsTheManualRightClick) {
  Sandbox sandbox;
  ::setenv("TPX_PLATFORM", "legacy", 1);
  DriverOnSimulator driver(sandbox, {.usbControllers = 1});
  ASSERT_EQ(driver.failure(), "");
  const std::string program = sandbox.path("c_legacy_program");
  std::vector<std::string> args = {"-std=c99",
                                   "-Wall",
                                   "-Wextra",
                                   "-pedantic",
                                   "-Werror",
                                   TPXAPI_C_PROGRAM,
                                   "-I" TPXAPI_INCLUDE_DIR,
                                   "-L" TPXAPI_LEGACY_DIR,
                                   "-ltpxapi",
                                   "-o",
                                   program};
#ifdef TPX_SANITIZED
  args.push_back("-fsanitize=address,undefined");
#endif
  auto r = tpx::testing::runProgram("/usr/bin/cc", args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t driverFrames = driver.simulatorLog().size();  // the driver's own open handshake
  ::setenv("LD_LIBRARY_PATH", TPXAPI_LEGACY_DIR, 1);
  r = tpx::testing::runProgram(program, {});
  ::unsetenv("LD_LIBRARY_PATH");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "RS232_DEVICE0 sensitivity=3 interface=1 protocol=1 mouse-mode=1\n"
            "USB_DEVICE0 sensitivity=3\n");
  EXPECT_TRUE(driver.simulatorSaw("host: SP9C03")) << driver.simulatorLog();
  EXPECT_TRUE(driver.simulatorSaw("host: SP9C03", 5000, 1)) << driver.simulatorLog(1);
  EXPECT_EQ(driver.simulatorLog().find("host: Z", driverFrames), std::string::npos) << "the legacy build sends no Z";
  // Armed on both drivers: the next touch on either controller is a right click.
  const auto rightClicks = [&] {
    const std::string records = driver.pointerRecords();
    size_t n = 0;
    for (size_t at = records.find("buttons=0x0004"); at != std::string::npos;
         at = records.find("buttons=0x0004", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(driver.act("tap 1024 2048 80ms"));
  for (int i = 0; i < 200 && rightClicks() < 1; ++i) usleep(20000);
  ASSERT_TRUE(driver.act("tap 1024 2048 80ms", 1));
  for (int i = 0; i < 200 && rightClicks() < 2; ++i) usleep(20000);
  EXPECT_EQ(rightClicks(), 2u) << driver.pointerRecords();
}

}  // namespace
