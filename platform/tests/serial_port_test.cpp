/*
 * Runs SerialPort end to end over a pseudo-terminal, with opens that pass no options. The fixture
 * maps the slave side to COM3 in a sandboxed registry, opens it and sets the speed; the tests then
 * act as the device on the master side. Short sleeps after a send let the bytes reach the slave
 * before a read counts them.
 */
#include "tpx/platform/serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pty_pair.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

// The sandbox is declared first because the registry is built from its paths, and the port last so
// that it is destroyed before the terminal.
class SerialPortTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  testing::PtyPair pty;
  SerialPort port;

  void SetUp() override {
    ASSERT_FALSE(pty.slavePath.empty());
    ASSERT_EQ(commap::assign(registry, pty.slavePath, 3), reg::Result::Success);
    ASSERT_EQ(port.openCom(registry, 3), status::kSuccess);
    ASSERT_TRUE(port.configure(9600));
  }
};

TEST_F(SerialPortTest, OpensExclusivelyByComName) {
  EXPECT_EQ(port.path(), pty.slavePath);
  SerialPort second;
  // A mapped port that is in use and a number with no mapping must give different statuses.
  EXPECT_EQ(second.openCom(registry, 3), status::kAccessDenied);
  EXPECT_EQ(second.openCom(registry, 4), status::kObjectNameNotFound);
  EXPECT_EQ(second.open("/nonexistent/tty"), status::kObjectNameNotFound);
  EXPECT_EQ(second.open(sandbox.machineRegistry()), status::kObjectNameNotFound);  // not a tty
  port.close();
  EXPECT_EQ(second.openCom(registry, 3), status::kSuccess);  // free again after close
}

TEST_F(SerialPortTest, ReaderReturnsWhatIsWaitingAndStopsAtOnce) {
  Event stop(true, false);
  pty.send({0xC0, 0x12, 0x34, 0x05, 0x06, 0x01, 0x30});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint8_t buf[5];
  SerialRead r = port.readAvailable(buf, stop);
  // Fatal, because the count and buffer checks that follow mean nothing unless the read succeeded.
  ASSERT_EQ(r.status, SerialStatus::Ok);
  EXPECT_EQ(r.count, 5u);  // never more than asked for
  EXPECT_EQ(buf[0], 0xC0);
  r = port.readAvailable(buf, stop);
  EXPECT_EQ(r.count, 2u);

  // Waits for the first byte without limit, and the stop event ends the wait.
  std::thread stopper([&] {
    // Gives the main thread time to block in readAvailable, so that stop.set() has a wait to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.set();
  });
  const auto start = std::chrono::steady_clock::now();
  r = port.readAvailable(buf, stop);
  // Joined before the checks, as a std::thread destroyed while still joinable ends the program.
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
  EXPECT_GE(waited, std::chrono::milliseconds(95));
  EXPECT_LT(waited, std::chrono::milliseconds(500));

  pty.send({0x01, '0', 0x0D});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r = port.readWithin(buf, 100);
  ASSERT_EQ(r.status, SerialStatus::Ok);
  EXPECT_EQ(r.count, 3u);

  pty.send({1, 2, 3});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Runs after the sleep so that all three bytes are there to be dropped; the 20 ms read then has
  // to time out.
  port.discardInput();
  EXPECT_EQ(port.readWithin(buf, 20).status, SerialStatus::Timeout);
}

TEST_F(SerialPortTest, WritesReachTheLineInOrder) {
  for (uint8_t b : {uint8_t{0x01}, uint8_t{0x5A}, uint8_t{0x0D}}) EXPECT_EQ(port.writeByte(b), status::kSuccess);
  const uint8_t frame[] = {0x01, 'R', 0x0D};
  EXPECT_EQ(port.write(frame), status::kSuccess);
  // Three single bytes and a three-byte frame arrive as six bytes in the order of the calls.
  EXPECT_EQ(pty.receive(), (std::vector<uint8_t>{0x01, 0x5A, 0x0D, 0x01, 'R', 0x0D}));
}

TEST_F(SerialPortTest, HangUpReadsAsNotConnected) {
  Event stop(true, false);
  pty.hangUp();
  uint8_t buf[5];
  EXPECT_EQ(port.readAvailable(buf, stop).status, SerialStatus::NotConnected);
  EXPECT_EQ(port.readWithin(buf, 100).status, SerialStatus::NotConnected);
  EXPECT_EQ(port.writeByte(0x01), status::kDeviceNotConnected);
}

}  // namespace
}  // namespace tpx
