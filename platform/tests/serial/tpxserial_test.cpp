#include "tpxserial_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tpx/platform/serial/serial_port.h"
#include "tpx/testing/sandbox.h"

namespace tpx::tpxserial {
namespace {
namespace fs = std::filesystem;

class TpxserialTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  Roots roots{sandbox.path("sys"), sandbox.path("dev")};
  std::string out, err;

  int run(std::vector<std::string> args) {
    std::ostringstream o, e;
    const int rc = tpxserial::run(args, registry, roots, o, e);
    out = o.str();
    err = e.str();
    return rc;
  }

  // A machine with a USB adapter (with a stable name), a real UART, a port with no UART,
  // a virtual console, and a UART that is the kernel console (never offered as a port).
  void makeMachine() {
    const fs::path tty = fs::path(roots.sys) / "class" / "tty";
    for (const char* name : {"ttyUSB0", "ttyS0", "ttyS1", "ttyS2"}) fs::create_directories(tty / name / "device");
    fs::create_directories(tty / "tty1");
    fs::create_directories(tty / "console");
    std::ofstream(tty / "ttyS0" / "type") << "0\n";
    std::ofstream(tty / "ttyS1" / "type") << "4\n";
    std::ofstream(tty / "ttyS2" / "type") << "4\n";
    std::ofstream(tty / "ttyS2" / "dev") << "4:66\n";
    std::ofstream(tty / "console" / "active") << "tty0 ttyS2\n";
    fs::create_directories(fs::path(roots.dev) / "serial" / "by-id");
    for (const char* name : {"ttyUSB0", "ttyS0", "ttyS1", "ttyS2", "tty1"}) std::ofstream(fs::path(roots.dev) / name);
    fs::create_symlink("../../ttyUSB0", fs::path(roots.dev) / "serial" / "by-id" / "usb-Touch_Ctl_1234-if00-port0");
  }
};

TEST_F(TpxserialTest, AddListRemove) {
  ASSERT_EQ(run({"add", "/dev/ttyUSB3", "COM7"}), 0) << err;
  ASSERT_EQ(run({"add", "/dev/pts/4", "com2"}), 0) << err;
  ASSERT_EQ(run({"list"}), 0);
  EXPECT_EQ(out, "COM2\t/dev/pts/4\nCOM7\t/dev/ttyUSB3\n");
  EXPECT_EQ(run({"add", "/dev/ttyUSB9", "COM7"}), 1);  // taken by another tty
  EXPECT_EQ(run({"add", "/dev/ttyUSB9", "COM0"}), 1);
  EXPECT_EQ(run({"add", "/dev/ttyUSB9", "LPT1"}), 1);
  EXPECT_EQ(run({"add", "ttyUSB9", "COM9"}), 1);
  ASSERT_EQ(run({"remove", "COM7"}), 0) << err;
  EXPECT_EQ(run({"remove", "COM7"}), 1);
  ASSERT_EQ(run({"list"}), 0);
  EXPECT_EQ(out, "COM2\t/dev/pts/4\n");
  EXPECT_EQ(run({"frob"}), 1);
  EXPECT_EQ(run({"--help"}), 0);
}

// The COM map is in a store members of tpx may write: a path there cannot forge list lines.
TEST_F(TpxserialTest, ListShowsControlCharactersInPathsEscaped) {
  ASSERT_EQ(commap::assign(registry, "/dev/pts/9\nCOM1\t/dev/ttyS0\x1b]0;x\x07", 4), reg::Result::Success);
  ASSERT_EQ(run({"list"}), 0) << err;
  EXPECT_EQ(out, "COM4\t/dev/pts/9\\nCOM1\\t/dev/ttyS0\\x1b]0;x\\x07\n");
  EXPECT_EQ(run({"add", "/dev/ttyUSB1\n", "COM4"}), 1);
  EXPECT_EQ(err, "tpxserial: COM4 is already /dev/pts/9\\nCOM1\\t/dev/ttyS0\\x1b]0;x\\x07; remove it first\n");
}

TEST_F(TpxserialTest, ScanNumbersDevicesAndKeepsNumbersGiven) {
  makeMachine();
  ASSERT_EQ(run({"add", "/dev/ttyACM9", "COM1"}), 0);
  ASSERT_EQ(run({"scan"}), 0) << err;
  const std::string byId = roots.dev + "/serial/by-id/usb-Touch_Ctl_1234-if00-port0";
  EXPECT_EQ(out, "COM1\t/dev/ttyACM9\nCOM2\t" + roots.dev + "/ttyS1\nCOM3\t" + byId + "\n");

  // Scanning again, even after the adapter moved to another ttyUSB, changes nothing.
  fs::rename(fs::path(roots.sys) / "class" / "tty" / "ttyUSB0", fs::path(roots.sys) / "class" / "tty" / "ttyUSB1");
  std::ofstream(fs::path(roots.dev) / "ttyUSB1");
  fs::remove(byId);
  fs::create_symlink("../../ttyUSB1", byId);
  ASSERT_EQ(run({"scan"}), 0);
  EXPECT_EQ(out, "COM1\t/dev/ttyACM9\nCOM2\t" + roots.dev + "/ttyS1\nCOM3\t" + byId + "\n");
}

// A machine without serial devices: the scan says so, and the map stays as it was.
TEST_F(TpxserialTest, ScanSaysWhenItFoundNothing) {
  fs::create_directories(fs::path(roots.sys) / "class" / "tty" / "tty1");
  ASSERT_EQ(run({"add", "/dev/ttyACM9", "COM1"}), 0);
  ASSERT_EQ(run({"scan"}), 0) << err;
  EXPECT_EQ(out, "COM1\t/dev/ttyACM9\n");
  EXPECT_NE(err.find("no serial devices found"), std::string::npos) << err;

  makeMachine();
  ASSERT_EQ(run({"scan"}), 0);
  EXPECT_EQ(err, "");
}

TEST_F(TpxserialTest, ProgramRuns) {
  auto r = testing::runProgram(testing::programPath("tpxserial"), {"add", "/dev/ttyUSB0", "COM4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = testing::runProgram(testing::programPath("tpxserial"), {"list"});
  EXPECT_EQ(r.out, "COM4\t/dev/ttyUSB0\n");
  r = testing::runProgram(testing::programPath("tpxreg"), {"query", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"});
  EXPECT_NE(r.out.find("    /dev/ttyUSB0    REG_SZ    COM4\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tpx::tpxserial
