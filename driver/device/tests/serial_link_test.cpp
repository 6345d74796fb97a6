#include <sys/eventfd.h>

#include "device_fixture.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;
using testing::DeviceFixture;

TEST_F(DeviceFixture, OpeningAPortRunsTheHandshakeInOrderAndLoadsTheSlot) {
  startAll();
  EXPECT_EQ(controller->receivedFrames(), (std::vector<std::string>{"Z", "R", "Uu", "GP9E"}));
  EXPECT_EQ(device->view(0).protocolType, 0);
  EXPECT_TRUE(device->portOpen(0));
  uint32_t listed = 0;
  EXPECT_EQ(reg::queryDword(registry, protocol::kTpxRootKey, protocol::controllerListValue(0), listed),
            reg::Result::Success);
  EXPECT_EQ(listed, 1u);

  // A tap arrives as left down and left up at the mapped position.
  controller->tap(2048, 2048, 60);
  const auto records = mouse.waitFor(kLeftButtonUp);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front(), (PointerRecord{0, kMouseMoveAbsolute, kLeftButtonDown, 0, 0, 32775, 32759, 0}));
  EXPECT_EQ(records.back().buttonFlags, kLeftButtonUp);
  EXPECT_EQ(records.back().lastX, 32775);
}

TEST_F(DeviceFixture, TenByteControllerSwitchesFramingBeforeTheDisplayParameter) {
  controller = nullptr;
  startAll(sim::ReportFormat::TenByte, false);
  controller->setParameter(0x9E, 0x0500);  // layout 1 (side by side), position 1
  device->openConfiguredPorts();
  EXPECT_EQ(device->view(0).protocolType, 2);
  EXPECT_EQ(device->view(0).display.layout, 1);
  EXPECT_EQ(device->view(0).display.position, 1);
  controller->tap(0, 2048, 40);
  const auto records = mouse.waitFor(kLeftButtonUp);
  ASSERT_FALSE(records.empty());
  EXPECT_GE(records.front().lastX, 65535);  // on the second display's area
  EXPECT_LE(records.front().lastX, 131070);
}

TEST_F(DeviceFixture, UnknownIdentificationLeavesTypeZero) {
  controller = nullptr;
  startAll(sim::ReportFormat::TenByte, false);
  controller->setIdWord("OTHERWRD");
  device->openConfiguredPorts();
  EXPECT_EQ(device->view(0).protocolType, 0);
}

TEST_F(DeviceFixture, SilentControllerTimesOutInVirtualTimeAndTheSlotStillRuns) {
  clock = &virtualTime;
  startAll(sim::ReportFormat::FiveByteHighFirst, false);
  controller->setRepliesEnabled(false);
  // Ten-byte framing asked for; no identification confirms it.
  ASSERT_EQ(ioctl(kChangeComPort, {0, 3, 0, 0, 0, 0x80, 0x25, 0, 0, 2, 0, 0, 0}, 1).status, status::kSuccess);
  EXPECT_TRUE(device->portOpen(0));
  EXPECT_EQ(device->view(0).protocolType, 0);
  EXPECT_EQ(device->view(0).display.layout, 0);
  EXPECT_EQ(virtualTime.slept(), 650ms);  // 50 after Z, 200 after R, Uu and GP9E each
  ASSERT_TRUE(controller->waitForFrames(4, 2000));
  EXPECT_EQ(controller->receivedFrames(), (std::vector<std::string>{"Z", "R", "Uu", "GP9E"}));
}

TEST_F(DeviceFixture, ResponseQueueThroughTheControlCodes) {
  startAll();
  const std::vector<uint8_t> frame = {0, 0x01, 'G', 'P', '9', '9', 0x0D};
  // The queued length once the reply's six bytes are in (or whatever came within 2 s).
  auto queuedLength = [&] {
    Completion length;
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms)) {
      length = ioctl(kReadLength, {0}, 4);
      if (length.status != status::kSuccess || (length.output.size() == 4 && length.output[0] >= 6)) break;
    }
    return length;
  };
  ASSERT_EQ(ioctl(kWriteBuffer, frame, 0).status, status::kSuccess);
  auto length = queuedLength();
  ASSERT_EQ(length.status, status::kSuccess);
  EXPECT_EQ(length.output, (std::vector<uint8_t>{6, 0, 0, 0}));
  const auto read = ioctl(kReadBuffer, {0}, 512);
  EXPECT_EQ(read.output, (std::vector<uint8_t>{0x01, '0', 'A', '0', '5', 0x0D}));
  EXPECT_EQ(ioctl(kReadBuffer, {0}, 512).output.size(), 0u);

  ioctl(kWriteBuffer, frame, 0);
  EXPECT_EQ(queuedLength().output, (std::vector<uint8_t>{6, 0, 0, 0}));
  EXPECT_EQ(ioctl(kFlushReadBuffer, {0}, 0).status, status::kSuccess);
  EXPECT_EQ(ioctl(kReadLength, {0}, 4).output, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(DeviceFixture, NoticeBringsTheReportModeBackTwice) {
  startAll();
  const size_t before = controller->receivedFrames().size();
  controller->sendNotice();
  ASSERT_TRUE(controller->waitForFrames(before + 2, 2000));
  auto frames = controller->receivedFrames();
  EXPECT_EQ(frames[before], "MS");
  EXPECT_EQ(frames[before + 1], "MS");

  ioctl(kSetReportMode, {0, 3}, 1);
  controller->sendNotice();
  ASSERT_TRUE(controller->waitForFrames(before + 4, 2000));
  frames = controller->receivedFrames();
  EXPECT_EQ(frames[before + 2], "MP");
  EXPECT_EQ(frames[before + 3], "MP");
}

TEST_F(DeviceFixture, DownAndUpEventsWakeTheirOwner) {
  startAll();
  const int down = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), up = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  EXPECT_EQ(ioctl(kSetDownEvent, cat({{0}, u32(static_cast<uint32_t>(down))}), 0, {down}).status, status::kSuccess);
  EXPECT_EQ(ioctl(kSetUpEvent, cat({{0}, u32(static_cast<uint32_t>(up))}), 0, {up}).status, status::kSuccess);
  // A second down event for the slot is refused and the first one kept.
  const int other = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  EXPECT_EQ(ioctl(kSetDownEvent, cat({{0}, u32(0)}), 0, {other}).status, status::kUnsuccessful);

  controller->tap(1000, 1000, 40);
  mouse.waitFor(kLeftButtonUp);
  Event d = Event::adopt(UniqueFd(down)), u = Event::adopt(UniqueFd(up)), o = Event::adopt(UniqueFd(other));
  EXPECT_TRUE(d.wait(1000));
  EXPECT_TRUE(u.wait(1000));
  EXPECT_FALSE(o.isSet());
}

TEST_F(DeviceFixture, HungUpLineEndsTheReaderButKeepsTheSlotAttached) {
  startAll();
  controller->hangUp();
  for (int i = 0; i < 100 && device->portOpen(0); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(device->portOpen(0));
  EXPECT_EQ(ioctl(kWriteBuffer, {0, 0x01, 'R', 0x0D}, 0).status, status::kBufferTooSmall);
  EXPECT_EQ(ioctl(kResetController, {0}, 0).status, status::kDeviceNotConnected);
  // Reopen does nothing while attached; close, then reopen, tries again.
  ioctl(kReopenComPort, {0}, 1);
  EXPECT_FALSE(device->portOpen(0));
  EXPECT_EQ(ioctl(kCloseComPort, {0}, 0).status, status::kSuccess);
  EXPECT_FALSE(device->view(0).linkHeld);
}

// A mouse class that stops taking records for a while.
class StuckOutput final : public PointerOutput {
 public:
  std::atomic<bool> stuck{false};
  std::atomic<bool> entered{false};
  void deliver(const PointerRecord&) override {
    entered = true;
    while (stuck) std::this_thread::sleep_for(5ms);
  }
};

TEST_F(DeviceFixture, ClosePortGivesUpOnAStuckReaderAfterTwoSeconds) {
  startAll();
  StuckOutput stuckMouse;
  device = std::make_unique<TouchDevice>(registry, nullptr, virtualTime);
  device->setPortOptions({.allowPty = true});
  admin(kMajorPnp, kStartDevice);
  device->connectMouse(&stuckMouse);
  device->openConfiguredPorts();
  stuckMouse.stuck = true;
  controller->tap(100, 100, 40);
  for (int i = 0; i < 300 && !stuckMouse.entered; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(stuckMouse.entered);  // the reader is now stuck in the delivery
  const auto before = virtualTime.slept();
  std::thread closer([&] { device->closePort(0); });
  virtualTime.waitForSleepers(1);
  virtualTime.advance(5s);
  closer.join();
  EXPECT_EQ(virtualTime.slept() - before, 2s);  // it waited up to its bound, no longer
  EXPECT_FALSE(device->portOpen(0));
  // The reader outlived the wait but not its slot: once it is free, the next open joins it
  // and the slot works again.
  stuckMouse.stuck = false;
  EXPECT_TRUE(device->waitReaderEnded(0, Clock::real(), 5s));
  EXPECT_TRUE(device->openPort(0));
  EXPECT_TRUE(device->portOpen(0));
  device.reset();  // before the mouse it points to goes
}

}  // namespace
}  // namespace tpx::driver
