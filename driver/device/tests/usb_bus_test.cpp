// The USB touch device in-process: simulated USB controllers plugged into the simulated
// transport's folder take free slots, are listed as USB_DEVICE<n> with their settings under
// the USB key, turn touches into records, and leave the list when unplugged.
#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "device_fixture.h"
#include "usb_bus.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;

// A simulated USB controller plugged in: its port in the folder and the controller on it.
struct PluggedController {
  hid::SimulatedPort port;
  std::unique_ptr<sim::SimulatedController> controller;
  PluggedController(const std::string& folder, const std::string& name) {
    std::string error;
    EXPECT_TRUE(port.open(folder, hid::kSimulatedVendorId, hid::kSimulatedProductId, name, "", error)) << error;
    controller = std::make_unique<sim::SimulatedController>(port.line(), sim::ControllerModel());
    controller->start();
  }
  ~PluggedController() {
    controller->stop();
    port.unplug();
  }
};

class UsbBusTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{reg::InMemory{}};
  testing::CapturingOutput mouse;
  std::string folder = sandbox.path("hid");
  std::mutex logMu;
  std::vector<std::string> logLines;
  std::unique_ptr<TouchDevice> device;
  std::unique_ptr<UsbBus> bus;
  std::list<PluggedController> plugged;

  void TearDown() override {
    if (bus) bus->stop();
    device.reset();
  }
  void start() {
    const Logger log = [this](int, const std::string& text) {
      std::lock_guard lock(logMu);
      logLines.push_back(text);
    };
    device = std::make_unique<TouchDevice>(registry, log, Clock::real(), protocol::kUsbKeys);
    ASSERT_EQ(device->adminRequest(adminCode(kMajorPnp, kStartDevice), {}, 0).status, status::kSuccess);
    ASSERT_EQ(device->connectMouse(&mouse), status::kSuccess);
    std::vector<std::unique_ptr<hid::Transport>> transports;
    std::string error;
    transports.push_back(hid::simulatedTransport(folder, "", error));
    ASSERT_TRUE(transports.back()) << error;
    bus = std::make_unique<UsbBus>(*device, std::move(transports), log);
    bus->start();
  }
  PluggedController& plug(const std::string& name) { return plugged.emplace_back(folder, name); }
  bool listed(int n) {
    uint32_t v = 0;
    return reg::queryDword(registry, protocol::kTpxRootKey,
                           protocol::controllerListValue(static_cast<unsigned>(n), protocol::kUsbKeys),
                           v) == reg::Result::Success;
  }
  // Waits until slot n is open and listed (open = true) or free and not listed.
  bool waitSlot(int n, bool open, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (listed(n) == open && device->portOpen(n) == open && bus->deviceOf(n).empty() != open) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Waits until `count` log lines hold text; the count there is then.
  size_t waitLogged(const std::string& text, size_t count, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (logged(text) < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return logged(text);
  }
  size_t logged(const std::string& text) {
    std::lock_guard lock(logMu);
    return static_cast<size_t>(
        std::count_if(logLines.begin(), logLines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
  }
};

TEST_F(UsbBusTest, ControllersTakeFreeSlotsAndTheListFollowsTheirComingAndGoing) {
  // An entry left from an earlier run goes at the start.
  ASSERT_EQ(reg::setDword(registry, protocol::kTpxRootKey, "USB_DEVICE2", 1), reg::Result::Success);
  start();
  EXPECT_FALSE(listed(2));

  auto& a = plug("a");
  ASSERT_TRUE(waitSlot(0, true));
  EXPECT_EQ(device->view(0).protocolType, 0) << "identified as a five-byte controller";
  uint32_t stored = 0;
  EXPECT_EQ(reg::queryDword(registry, protocol::deviceKey(0, protocol::kUsbKeys), "COMPORT", stored),
            reg::Result::Success);
  EXPECT_EQ(stored, 1u) << "a USB slot's port number is its device number plus one";
  EXPECT_NE(reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", stored), reg::Result::Success)
      << "nothing of the serial transport is written";

  // Line noise on the way is read as a serial line's; the touch after it still arrives.
  a.controller->sendGarbage(40);
  a.controller->tap(2048, 2048, 60);
  const auto records = mouse.waitFor(0x0002);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().buttonFlags, 0x0002) << "down and then up";

  plug("b");
  ASSERT_TRUE(waitSlot(1, true));
  plugged.pop_front();  // a is unplugged
  ASSERT_TRUE(waitSlot(0, false));
  EXPECT_TRUE(listed(1)) << "b stays";
  EXPECT_EQ(logged("went away"), 1u);

  plug("c");
  ASSERT_TRUE(waitSlot(0, true)) << "the freed slot is taken again";
  EXPECT_NE(bus->deviceOf(0).find("-c"), std::string::npos) << bus->deviceOf(0);
}

TEST_F(UsbBusTest, AFifthControllerIsLeftOutAndSaidSoOnce) {
  start();
  for (const char* name : {"a", "b", "c", "d", "e"}) plug(name);
  for (int n = 0; n < kSlotCount; ++n) ASSERT_TRUE(waitSlot(n, true)) << n;
  // Another change in the folder lists the devices again: the fifth is not said twice.
  plug("f");
  EXPECT_EQ(waitLogged("left out", 2), 2u) << "once each for the fifth and the sixth";
}

// A device that never answers opens as a silent serial line does: no identification, the
// slot open and listed; unplugged, it goes.
TEST_F(UsbBusTest, ASilentDeviceIsServedUntilItGoes) {
  start();
  hid::SimulatedPort silent;
  std::string error;
  ASSERT_TRUE(silent.open(folder, hid::kSimulatedVendorId, hid::kSimulatedProductId, "silent", "", error)) << error;
  ASSERT_TRUE(waitSlot(0, true));
  EXPECT_EQ(waitLogged("(no identification)", 1), 1u);
  silent.unplug();
  EXPECT_TRUE(waitSlot(0, false));
}

}  // namespace
}  // namespace tpx::driver
