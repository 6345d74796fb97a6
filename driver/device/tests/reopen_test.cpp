// A slot's port closed and opened again: by a request, by a reload, by the line itself
// going away and coming back. Whatever happened before, the identification is right, no
// button stays down and the next tap lands where it should.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "device_fixture.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;
using testing::DeviceFixture;
namespace fs = std::filesystem;

enum class Reopen { CloseAndReopen, Reload };

struct ReopenCase {
  uint8_t previousType;
  sim::ReportFormat format;
  uint8_t identifiedType;
  Reopen how;
};

class ReopenTest : public DeviceFixture, public ::testing::WithParamInterface<ReopenCase> {
 protected:
  uint8_t protocolType() { return device->view(0).protocolType; }
};

TEST_P(ReopenTest, IdentificationIsRightAndATapLandsAfterTheReopen) {
  const ReopenCase c = GetParam();
  startAll(c.format);
  ASSERT_EQ(protocolType(), c.identifiedType);
  controller->tap(2048, 2048, 60);
  const PointerRecord press = mouse.waitFor(kLeftButtonUp).front();  // where a tap lands
  ASSERT_EQ(press.buttonFlags, kLeftButtonDown);
  // The slot's type as it stands at the close (the port is open: nothing else changes).
  ASSERT_EQ(ioctl(kChangeComPort, cat({{0}, u32(3), u32(9600), {c.previousType, 0, 0, 0}}), 1).status,
            status::kSuccess);
  ASSERT_EQ(protocolType(), c.previousType);

  if (c.how == Reopen::CloseAndReopen) {
    ASSERT_EQ(ioctl(kCloseComPort, {0}, 0).status, status::kSuccess);
    ASSERT_EQ(ioctl(kReopenComPort, {0}, 1).status, status::kSuccess);
  } else {
    admin(kMajorPnp, kQueryStopDevice);
    admin(kMajorPnp, kStopDevice);
    admin(kMajorPnp, kStartDevice);
    device->openConfiguredPorts();
  }
  EXPECT_EQ(protocolType(), c.identifiedType);

  mouse.clear();
  controller->tap(2048, 2048, 60);
  const auto records = mouse.waitFor(kLeftButtonUp);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front(), press);
  EXPECT_EQ(records.back().buttonFlags, kLeftButtonUp);
}

INSTANTIATE_TEST_SUITE_P(PreviousTypeFormatAndWay, ReopenTest,
                         ::testing::Values(ReopenCase{0, sim::ReportFormat::FiveByteHighFirst, 0,
                                                      Reopen::CloseAndReopen},
                                           ReopenCase{2, sim::ReportFormat::FiveByteHighFirst, 0, Reopen::Reload},
                                           ReopenCase{0, sim::ReportFormat::TenByte, 2, Reopen::Reload},
                                           ReopenCase{2, sim::ReportFormat::TenByte, 2, Reopen::CloseAndReopen},
                                           ReopenCase{0, sim::ReportFormat::FiveByteTurnedY, 3, Reopen::CloseAndReopen},
                                           ReopenCase{2, sim::ReportFormat::FiveByteTurnedY, 3, Reopen::Reload}));

// A touch under way when the port closes comes up at the close, and the next touch after
// the reopen is a clean press and release where it lands, not a drag from the old point.
TEST_F(DeviceFixture, CloseMidTouchReleasesAndTheNextTouchIsClean) {
  startAll();
  controller->down(1000, 1000);
  mouse.waitFor(kLeftButtonDown);
  ASSERT_EQ(ioctl(kCloseComPort, {0}, 0).status, status::kSuccess);
  auto records = mouse.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().buttonFlags, kLeftButtonUp);  // released at the close
  controller->up();

  ASSERT_EQ(ioctl(kReopenComPort, {0}, 1).status, status::kSuccess);
  mouse.clear();
  controller->tap(3000, 3000, 60);
  records = mouse.waitFor(kLeftButtonUp);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().buttonFlags, kLeftButtonDown);
  EXPECT_GT(records.front().lastX, 40000);  // at the new touch
  for (size_t i = 1; i + 1 < records.size(); ++i) EXPECT_EQ(records[i].buttonFlags, 0) << i;
}

// Two bytes of a report, then the close: the reopen's replies must not complete it.
TEST_F(DeviceFixture, CloseMidReportLeavesNoPhantomPress) {
  startAll();
  ASSERT_TRUE(controller->sendRaw({0xC0, 0x10}));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(ioctl(kCloseComPort, {0}, 0).status, status::kSuccess);
  ASSERT_EQ(ioctl(kReopenComPort, {0}, 1).status, status::kSuccess);
  EXPECT_TRUE(mouse.records().empty());
}

// Whatever rate is asked for, the line is raw: no echo, no line editing.
TEST_F(DeviceFixture, TheLineIsRawAtEveryRate) {
  startAll(sim::ReportFormat::FiveByteHighFirst, false);
  for (uint32_t baud : {14400u, 9600u, 0u, 115200u}) {
    SCOPED_TRACE(baud);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.slaveKeepAlive.get(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(pty.slaveKeepAlive.get(), TCSANOW, &cooked), 0);
    ASSERT_EQ(ioctl(kChangeComPort, cat({{0}, u32(3), u32(baud)}), 1).status, status::kSuccess);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slaveKeepAlive.get(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    ASSERT_EQ(ioctl(kCloseComPort, {0}, 0).status, status::kSuccess);
  }
}

// The controller's notice starts a mode restore (two frames 50 ms apart); a close right
// then does not wait on it for long.
TEST_F(DeviceFixture, CloseDuringAModeRestoreReturnsPromptly) {
  startAll();
  ASSERT_TRUE(controller->sendNotice());
  ASSERT_TRUE(controller->waitForFrames(5, 3000));  // the first "MS" is out
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ioctl(kCloseComPort, {0}, 0).status, status::kSuccess);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // 2 s before; about 50 ms now
  EXPECT_FALSE(device->portOpen(0));
}

// A USB adapter pulled out and plugged in again: its stable name (a link, as in
// /dev/serial/by-id) names a new tty. The slot lets go of the old line at the hang-up and
// opens the new one with the whole handshake when it appears.
TEST_F(DeviceFixture, AReplugGetsTheHandshakeAndTheNextTap) {
  const std::string link = sandbox.path("usb-touch-if00");
  fs::create_symlink(pty.slavePath, link);
  startAll(sim::ReportFormat::FiveByteHighFirst, false);
  ASSERT_EQ(commap::remove(registry, 3), reg::Result::Success);  // COM3 is the link, not the pty's number
  ASSERT_EQ(commap::assign(registry, link, 3), reg::Result::Success);
  device->openConfiguredPorts();
  ASSERT_TRUE(device->portOpen(0));

  controller->down(1000, 1000);
  mouse.waitFor(kLeftButtonDown);
  controller->hangUp();  // pulled out mid-touch
  const auto released = mouse.waitFor(kLeftButtonUp);
  EXPECT_EQ(released.back().buttonFlags, kLeftButtonUp);
  for (int i = 0; i < 300 && device->portOpen(0); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(device->portOpen(0));

  PseudoTerminal replugged;
  ASSERT_TRUE(replugged.open());
  sim::SimulatedController second(replugged.master.get(), sim::ControllerModel());
  second.start();
  fs::create_symlink(replugged.slavePath, link + ".new");
  fs::rename(link + ".new", link);  // the new tty takes the stable name at once
  ASSERT_TRUE(second.waitForFrames(4, 5000));
  EXPECT_EQ(second.receivedFrames(), (std::vector<std::string>{"Z", "R", "Uu", "GP9E"}));
  for (int i = 0; i < 300 && !device->portOpen(0); ++i) std::this_thread::sleep_for(10ms);

  mouse.clear();
  second.tap(2048, 2048, 60);
  const auto records = mouse.waitFor(kLeftButtonUp);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().buttonFlags, kLeftButtonDown);
  EXPECT_EQ(records.front().lastX, 32775);
  device.reset();
  second.stop();
}

// A configured port that cannot be opened: each cause is said once, however often the open
// is tried, and the slot tries again only when its tty changes, never on a timer.
class UnopenablePortTest : public DeviceFixture {
 protected:
  std::mutex mu;
  std::condition_variable cv;
  int attempts = 0;
  std::vector<std::string> logged;

  void TearDown() override {
    device.reset();  // before what its logger and opener point to
    DeviceFixture::TearDown();
  }
  // Slot 0 configured as COM3 = path; every open of it counted; started, not opened.
  void configure(const std::string& path) {
    ASSERT_EQ(commap::assign(registry, path, 3), reg::Result::Success);
    ASSERT_EQ(reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3), reg::Result::Success);
    device = std::make_unique<TouchDevice>(registry, [this](int, const std::string& text) {
      std::lock_guard lock(mu);
      logged.push_back(text);
    });
    device->setLinkOpener([this, serial = serialTtyLinks(registry, {})](const LinkTarget& target) {
      OpenedLink opened = serial(target);
      std::lock_guard lock(mu);
      ++attempts;
      cv.notify_all();
      return opened;
    });
    ASSERT_EQ(admin(kMajorPnp, kStartDevice).status, status::kSuccess);
  }
  bool attemptsReach(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return attempts >= n; });
  }
  int attemptsNow() {
    std::lock_guard lock(mu);
    return attempts;
  }
  // The "cannot open" lines said, each once.
  std::vector<std::string> causesSaidOnce() {
    std::lock_guard lock(mu);
    std::vector<std::string> said;
    for (const auto& line : logged) {
      if (line.find("cannot open COM3") == std::string::npos) continue;
      EXPECT_EQ(std::count(said.begin(), said.end(), line), 0) << line;
      said.push_back(line);
    }
    return said;
  }
};

TEST_F(UnopenablePortTest, ARefusedPseudoTerminalIsSaidOnceWhateverAsksForIt) {
  configure(pty.slavePath);  // pseudo-terminals are refused by default
  device->openConfiguredPorts();
  ASSERT_TRUE(attemptsReach(1));
  for (int i = 0; i < 3; ++i) ioctl(kReopenComPort, {0}, 1);
  EXPECT_EQ(attemptsNow(), 4);
  EXPECT_FALSE(device->portOpen(0));
  EXPECT_EQ(causesSaidOnce().size(), 1u);
}

TEST_F(UnopenablePortTest, AMissingTtyIsTriedAgainAtEachChangeOfItsNameOnly) {
  const std::string path = sandbox.path("ttyTouch");
  configure(path);
  device->openConfiguredPorts();
  // The open, then the watcher's first look when the slot begins to wait.
  ASSERT_TRUE(attemptsReach(2));
  EXPECT_TRUE(device->waitingForPort(0));
  std::this_thread::sleep_for(1500ms);  // a tty that stays as it is brings no new try
  EXPECT_EQ(attemptsNow(), 2) << ::testing::PrintToString(logged);
  // Something that is no tty takes the name, then its permissions change twice: one try
  // each, and only the new cause is said.
  { std::ofstream(path) << "not a tty"; }
  ASSERT_TRUE(attemptsReach(3));
  const fs::perms modes[] = {fs::perms::owner_read, fs::perms::owner_read | fs::perms::owner_write};
  for (int i = 0; i < 2; ++i) {
    fs::permissions(path, modes[i]);
    ASSERT_TRUE(attemptsReach(4 + i)) << i;
  }
  EXPECT_TRUE(device->waitingForPort(0));
  EXPECT_EQ(causesSaidOnce().size(), 2u);
}

// A line that takes no bytes: a frame fails in bounded time and says so, and a reload
// still leaves the slot open.
TEST_F(DeviceFixture, ALineThatDoesNotDrainFailsWritesAndSurvivesAReload) {
  startAll();
  controller->stop();  // nobody reads the controller's end any more
  const std::vector<uint8_t> frame = {0, 0x01, 'O', 'I', 0x0D};
  uint32_t last = status::kSuccess;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000 && last == status::kSuccess; ++i) last = ioctl(kWriteBuffer, frame, 0).status;
  EXPECT_EQ(last, status::kIoTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  const auto probe = std::chrono::steady_clock::now();
  EXPECT_EQ(ioctl(kWriteBuffer, frame, 0).status, status::kIoTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - probe, 400ms);  // queued writers fail quickly

  admin(kMajorPnp, kQueryStopDevice);
  admin(kMajorPnp, kStopDevice);
  admin(kMajorPnp, kStartDevice);
  device->openConfiguredPorts();
  EXPECT_TRUE(device->portOpen(0));
}

}  // namespace
}  // namespace tpx::driver
