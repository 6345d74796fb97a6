/*
 * Exercises SerialPort over a pseudo-terminal, then the admission rules that decide which device
 * paths may be opened. The fixture maps the slave side to COM3 in a sandboxed registry and opens
 * it, so bytes go from pty.send to the port's reads and from the port's writes to pty.receive. The
 * admission tests build their own setting: one opens real device nodes while a forked child holds
 * a terminal, the other lays out a small sysfs tree, has describe gather facts from it and hands
 * them to refusal.
 */
#include "tpx/platform/serial/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pty_pair.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/serial_admission.h"
#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

// Without this option a pseudo-terminal is refused, as the row with default options in the
// admission table shows, so an open that should succeed on one has to pass it.
constexpr SerialOpenOptions kPty{.allowPty = true};

// Members are built in the order declared, and the registry needs the sandbox's paths, so the
// sandbox comes first. Destruction runs backwards, so the port goes before the terminal it is
// attached to.
class SerialPortTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  testing::PtyPair pty;
  SerialPort port;

  // A fatal assertion in SetUp makes googletest skip the test body, so no test runs on a port that
  // failed to open.
  void SetUp() override {
    ASSERT_FALSE(pty.slavePath.empty());
    ASSERT_EQ(commap::assign(registry, pty.slavePath, 3), reg::Result::Success);
    ASSERT_EQ(port.openCom(registry, 3, kPty), status::kSuccess);
    ASSERT_TRUE(port.configure(9600));
  }
};

TEST_F(SerialPortTest, OpensExclusivelyByComName) {
  EXPECT_EQ(port.path(), pty.slavePath);
  SerialPort second;
  // COM3 is mapped but held by port, which gives access denied; COM4 has no mapping, which gives
  // name not found. Callers can tell the two apart.
  EXPECT_EQ(second.openCom(registry, 3, kPty), status::kAccessDenied);
  EXPECT_EQ(second.openCom(registry, 4, kPty), status::kObjectNameNotFound);
  EXPECT_EQ(second.open("/nonexistent/tty"), status::kObjectNameNotFound);
  EXPECT_EQ(second.open(sandbox.machineRegistry()), status::kObjectNameNotFound);  // not a tty
  port.close();
  EXPECT_EQ(second.openCom(registry, 3, kPty), status::kSuccess);  // free again after close
}

TEST_F(SerialPortTest, ReaderReturnsWhatIsWaitingAndStopsAtOnce) {
  Event stop(true, false);
  // None of these seven bytes ends a line, so a terminal left in line mode would hold them back;
  // they arrive only if configure made it raw.
  pty.send({0xC0, 0x12, 0x34, 0x05, 0x06, 0x01, 0x30});
  // readAvailable returns what is there when it looks, so the bytes get time to cross to the
  // slave; an early read could return fewer than five.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint8_t buf[5];
  SerialRead r = port.readAvailable(buf, stop);
  ASSERT_EQ(r.status, SerialStatus::Ok);
  EXPECT_EQ(r.count, 5u);  // never more than asked for
  EXPECT_EQ(buf[0], 0xC0);
  // Seven bytes sent less the five already read leaves two: what does not fit in the buffer stays
  // queued for the next call.
  r = port.readAvailable(buf, stop);
  EXPECT_EQ(r.count, 2u);

  // Waits for the first byte without limit, and the stop event ends the wait.
  std::thread stopper([&] {
    // The delay lets the main thread get into its wait first, so the test covers waking a blocked
    // read and not just a stop that was already set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.set();
  });
  const auto start = std::chrono::steady_clock::now();
  r = port.readAvailable(buf, stop);
  stopper.join();
  EXPECT_EQ(r.status, SerialStatus::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(SerialPortTest, ScannerReadWaitsAtMostForTheFirstByte) {
  uint8_t buf[16];
  const auto start = std::chrono::steady_clock::now();
  SerialRead r = port.readWithin(buf, 100);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, SerialStatus::Timeout);
  // The lower bound allows 5 ms of timer slack under the 100 ms asked for, and the upper one
  // leaves room for a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(95));
  EXPECT_LT(waited, std::chrono::milliseconds(500));

  pty.send({0x01, '0', 0x0D});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r = port.readWithin(buf, 100);
  ASSERT_EQ(r.status, SerialStatus::Ok);
  EXPECT_EQ(r.count, 3u);

  pty.send({1, 2, 3});
  // The bytes must have arrived before they are discarded; one that came later would be returned
  // by the next read, which expects a timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  port.discardInput();
  EXPECT_EQ(port.readWithin(buf, 20).status, SerialStatus::Timeout);
}

TEST_F(SerialPortTest, WritesReachTheLineInOrder) {
  for (uint8_t b : {uint8_t{0x01}, uint8_t{0x5A}, uint8_t{0x0D}}) EXPECT_EQ(port.writeByte(b), status::kSuccess);
  const uint8_t frame[] = {0x01, 'R', 0x0D};
  EXPECT_EQ(port.write(frame), status::kSuccess);
  // Single bytes and the frame form one stream of six bytes in call order. The 0x0D coming through
  // unchanged also shows that output is not translated.
  EXPECT_EQ(pty.receive(), (std::vector<uint8_t>{0x01, 0x5A, 0x0D, 0x01, 'R', 0x0D}));
}

TEST_F(SerialPortTest, HangUpReadsAsNotConnected) {
  Event stop(true, false);
  pty.hangUp();
  uint8_t buf[5];
  // The stop event is never set here, so the result can come only from the hang-up.
  EXPECT_EQ(port.readAvailable(buf, stop).status, SerialStatus::NotConnected);
  EXPECT_EQ(port.readWithin(buf, 100).status, SerialStatus::NotConnected);
  EXPECT_EQ(port.writeByte(0x01), status::kDeviceNotConnected);
}

// What the COM map may point at, opened as the driver opens it. Nothing that is not a
// serial port is ever opened, and a tty someone else has open is left alone.
TEST(SerialPortAdmission, OpensOnlyASerialLineNobodyElseHasOpen) {
  testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  testing::PtyPair free, held;
  ASSERT_FALSE(held.slavePath.empty());
  const std::string secret = sandbox.path("secret");
  std::ofstream(secret) << "root:x:0:0\n";

  // Another process (not the line's other end: it has no master) keeps `held` open.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {  // keeps only the held tty (as 0) and the pipe (as 1)
    const int fd = ::open(held.slavePath.c_str(), O_RDWR | O_NOCTTY);
    // Closing everything from 3 up drops the master ends that fork copied, along with the spare
    // copy of fd. A failure at any step leaves through _exit, which skips the parent's inherited
    // test teardown.
    if (fd < 0 || ::dup2(fd, 0) != 0 || ::dup2(ready[1], 1) != 1 || ::close_range(3, ~0U, 0) != 0) _exit(1);
    (void)!::write(1, "x", 1);
    ::pause();
    _exit(1);
  }
  char c;
  // The child writes this byte after it has opened the line, so no case below can run before
  // `held` is really in use.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  struct Case {
    std::string path;
    SerialOpenOptions options;
    uint32_t expected;
    std::string why;
  };
  const std::vector<Case> cases = {
      {secret, kPty, status::kObjectNameNotFound, "is not a terminal"},
      {"/dev/null", kPty, status::kObjectNameNotFound, "is not a terminal"},
      {"/dev/tty", kPty, status::kObjectNameNotFound, "controlling terminal"},
      {"/dev/console", kPty, status::kObjectNameNotFound, "kernel console"},
      {"/dev/tty1", kPty, status::kObjectNameNotFound, "virtual console"},
      {free.slavePath, {}, status::kObjectNameNotFound, "pseudo-terminal"},
      {held.slavePath, kPty, status::kAccessDenied, "is open in process " + std::to_string(holder)},
      {free.slavePath, kPty, status::kSuccess, ""},
  };
  for (const auto& k : cases) {
    if (::access(k.path.c_str(), F_OK) != 0) continue;  // /dev/tty1 where there are no virtual consoles
    ASSERT_EQ(commap::assign(registry, k.path, 5), reg::Result::Success);
    SerialPort port;
    EXPECT_EQ(port.openCom(registry, 5, k.options), k.expected) << k.path;
    EXPECT_NE(port.openError().find(k.why), std::string::npos) << k.path << ": " << port.openError();
    // A descriptor must be held exactly when the open succeeded; a refused path leaves none
    // behind.
    EXPECT_EQ(port.handle() >= 0, k.expected == status::kSuccess) << k.path;
    // Frees COM5 for the next row, which maps a different path to it.
    ASSERT_EQ(commap::remove(registry, 5), reg::Result::Success);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // waitpid has returned, so the holder is gone and its descriptors are closed; without that wait
  // this open could still find the line busy.
  SerialPort port;
  EXPECT_EQ(port.open(held.slavePath, kPty), status::kSuccess) << port.openError();  // its holder has gone
}

// The rules on what sysfs says of a device, with a machine laid out in a folder.
TEST(SerialPortAdmission, SysfsDecidesWhatIsASerialDevice) {
  testing::Sandbox sandbox;
  namespace fs = std::filesystem;
  const fs::path sys = sandbox.path("sys");
  struct Case {
    const char* name;
    unsigned major, minor;
    const char* subsystem;  // nullptr: not in sysfs at all
    bool device;
    bool allowPty;
    std::string why;  // "" = may be opened
  };
  // Rows come in near pairs that isolate one rule. ttyS1 and ttyS0 differ only in being listed as
  // an active console, and the two pts5 rows only in allowPty.
  const std::vector<Case> cases = {
      {"ttyUSB0", 188, 0, "tty", true, false, ""},
      {"ttyS1", 4, 65, "tty", true, false, ""},
      {"ttyS0", 4, 64, "tty", true, false, "kernel console"},  // listed as an active console
      {"tty3", 4, 3, "tty", false, false, "virtual console"},
      {"console", 5, 1, "tty", false, false, "kernel console"},
      {"ptmx", 5, 2, "tty", false, false, "multiplexer"},
      {"ttyprintk", 5, 3, "tty", false, false, "no serial device"},
      {"null", 1, 3, "mem", false, false, "not a terminal"},
      {"gone", 99, 0, nullptr, false, false, "not a terminal"},
      {"pts5", 136, 5, nullptr, false, false, "pseudo-terminal"},
      {"pts5", 136, 5, nullptr, false, true, ""},
  };
  fs::create_directories(sys / "class" / "tty" / "console");
  std::ofstream(sys / "class" / "tty" / "console" / "active") << "tty0 ttyS0\n";
  fs::create_directories(sys / "dev" / "char");
  for (const auto& k : cases) {
    // These rows get no sysfs entry, yet 99:0 and 136:5 must be refused for different reasons, so
    // a pseudo-terminal has to be recognised by its device number.
    if (!k.subsystem) continue;
    const fs::path dir = sys / "devices" / k.name;
    fs::create_directories(sys / "class" / k.subsystem);
    fs::create_directories(dir);
    // The links follow sysfs: dev/char/188:0 leads to devices/ttyUSB0, whose subsystem link leads
    // to class/tty.
    fs::create_symlink("../../class/" + std::string(k.subsystem), dir / "subsystem");
    if (k.device) fs::create_directories(dir / "device");
    fs::create_symlink("../../devices/" + std::string(k.name),
                       sys / "dev" / "char" / (std::to_string(k.major) + ":" + std::to_string(k.minor)));
  }
  for (const auto& k : cases) {
    // describe gets only the device number and the tree's root, so any name it needs must be found
    // through the dev/char link.
    const auto facts = serial_admission::describe(makedev(k.major, k.minor), sys.string());
    const std::string why = serial_admission::refusal(facts, k.allowPty);
    if (k.why.empty())
      EXPECT_EQ(why, "") << k.name;
    else
      EXPECT_NE(why.find(k.why), std::string::npos) << k.name << ": " << why;
  }
}

}  // namespace
}  // namespace tpx
