// The USB touch device in-process: simulated USB controllers plugged into the simulated
// transport's folder take free slots, are listed as USB_DEVICE<n> with their settings under
// the USB key, turn touches into records, and leave the list when unplugged.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>

#include "device_fixture.h"
#include "tpx/platform/hid/hid_feature.h"
#include "tpx/protocol/control_codes.h"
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
  std::function<void(const std::string&)> onLog;  // sees each log line as it is written

  void TearDown() override {
    if (bus) bus->stop();
    device.reset();
  }
  void start() {
    const Logger log = [this](int, const std::string& text) {
      if (onLog) onLog(text);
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

// The feature-report endpoint of a simulated controller: the reply report of a request set
// as a feature report, read back with a get on the same handle.
class FeatureEndpointTest : public UsbBusTest {
 protected:
  // Sets the 17-byte request report of `function` (fds beside it) and gets the reply; empty
  // when either fails.
  std::vector<uint8_t> exchange(ControlClient& client, uint8_t function, std::vector<uint8_t> input,
                                std::vector<int> fds = {}) {
    std::vector<uint8_t> request = {0, 0, function, static_cast<uint8_t>(input.size())};
    request.insert(request.end(), input.begin(), input.end());
    request.resize(17, 0xFF);
    uint32_t returned = 0;
    if (!client.ioControlWithFds(hid::kSetFeatureCode, request, fds, {}, returned)) return {};
    return get(client);
  }
  std::vector<uint8_t> get(ControlClient& client) {
    std::vector<uint8_t> reply(20, 0);
    uint32_t returned = 0;
    if (!client.ioControl(hid::kGetFeatureCode, {}, reply, returned)) return {};
    reply.resize(returned);
    return reply;
  }
  // The answer bytes of a reply to `function`: {0xEE} when its count is 0 (it failed).
  static std::vector<uint8_t> answer(const std::vector<uint8_t>& reply, uint8_t function) {
    if (reply.size() < 3 || reply[0] != 0 || reply[2] != function) return {0xDD};  // no reply to it at all
    if (reply[1] == 0) return {0xEE};
    if (reply.size() < size_t{2} + reply[1]) return {0xDD};
    return {reply.begin() + 3, reply.begin() + 2 + reply[1]};
  }
};

// Whoever sees a controller listed reaches its feature reports: they are served before the
// open, which lists it and then runs the handshake it logs.
TEST_F(FeatureEndpointTest, FeatureReportsAreServedBeforeTheControllerIsListed) {
  std::atomic<int> servedAtHandshake{-1};
  onLog = [&](const std::string& line) {
    if (line.find("slot 0: protocol type") != std::string::npos)
      servedAtHandshake = static_cast<int>(hid::servedSimulatedDevices(folder).size());
  };
  start();
  plug("a");
  ASSERT_TRUE(waitSlot(0, true));
  ASSERT_EQ(waitLogged("slot 0: protocol type", 1), 1u);
  EXPECT_EQ(servedAtHandshake, 1);
}

TEST_F(FeatureEndpointTest, EachFunctionMeansWhatItMeansOnTheControlDeviceSave31And32) {
  start();
  auto& a = plug("a");
  ASSERT_TRUE(waitSlot(0, true));
  const std::string endpoint = hid::featureEndpoint(bus->deviceOf(0));
  ControlClient client;
  for (int i = 0; i < 250 && client.openPath(endpoint) != status::kSuccess; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(client.isOpen()) << endpoint;

  EXPECT_EQ(answer(get(client), 0), std::vector<uint8_t>{0xEE}) << "nothing asked, nothing answered";
  struct Case {
    uint8_t function;
    std::vector<uint8_t> input;
    std::vector<uint8_t> answer;  // {0xEE}: the reply says it failed
  };
  const Case cases[] = {
      {protocol::kGetVersion, {}, {6, 3}},              // a slot's code: its device byte put in
      {protocol::kSetManualRightClick, {1}, {1}},       // device-wide: no device byte
      {31, {}, {}},                                     // releases: not GetComPort here
      {protocol::kSetDownEvent, {0, 0, 0, 0}, {0xEE}},  // no event beside it
      {32, {0, 0, 0, 0}, {0xEE}},                       // the wake-up event: none beside it
      {99, {}, {0xEE}},                                 // no such function
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer(exchange(client, c.function, c.input), c.function), c.answer) << +c.function;

  // The down event beside its request is set by the next touch on this controller.
  Event down(true, false), wakeup(true, false);
  EXPECT_EQ(answer(exchange(client, protocol::kSetDownEvent, {0, 0, 0, 0}, {down.handle()}), protocol::kSetDownEvent),
            std::vector<uint8_t>{});
  EXPECT_EQ(answer(exchange(client, 32, {0, 0, 0, 0}, {wakeup.handle()}), 32), std::vector<uint8_t>{1});
  a.controller->tap(2048, 2048, 60);
  EXPECT_TRUE(down.wait(10000));
  // The controller's iT notice is its wake-up: it sets the wake-up event.
  EXPECT_FALSE(wakeup.wait(0));
  a.controller->sendNotice();
  EXPECT_TRUE(wakeup.wait(10000));

  // A report with a count past 13 is no request.
  std::vector<uint8_t> bad(17, 0xFF);
  bad[0] = bad[1] = 0;
  bad[2] = protocol::kGetVersion;
  bad[3] = 14;
  uint32_t returned = 0, result = 0;
  EXPECT_FALSE(client.ioControlWithFds(hid::kSetFeatureCode, bad, {}, {}, returned, &result));
  EXPECT_EQ(result, status::kInvalidParameter);

  // Unplugged, its endpoint goes with it.
  plugged.clear();
  ASSERT_TRUE(waitSlot(0, false));
  EXPECT_FALSE(std::filesystem::exists(endpoint));
}

}  // namespace
}  // namespace tpx::driver
