// The library's exports on a USB controller: the real serial and USB drivers, one simulated
// serial controller on COM3 and one simulated USB controller (USB_DEVICE0, handle 200).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver_on_simulator.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpxapi.h"

namespace {

using tpx::testing::DriverOnSimulator;
using tpx::testing::Sandbox;

// These are the controller arguments of act, simulatorSaw and simulatorLog, so they have to match
// the one serial and one USB controller that SetUpTestSuite asks for.
constexpr int kSerial = 0, kUsb = 1;  // the simulators

// Polls every 20 ms, because touches and settings take effect asynchronously. The check runs
// before the deadline is looked at, so it gets at least one try, and one more after the last
// sleep. The steady clock keeps a change of the system time from altering the wait.
template <class Check>
bool within5s(Check check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The search resumes one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One sandbox and one driver serve the whole suite, while the USB controller is opened and closed
// around each test. Settings, pointer records and simulator logs therefore carry over from test to
// test, so tests compare counts or put settings back.
class UsbEndToEndTest : public ::testing::Test {
 protected:
  // The sandbox comes first because the driver is built on it; TearDownTestSuite deletes them in
  // the opposite order for the same reason.
  static void SetUpTestSuite() {
    sandbox = new Sandbox;
    driver = new DriverOnSimulator(*sandbox, {.controllers = 1, .usbControllers = 1});
  }
  static void TearDownTestSuite() {
    delete driver;
    delete sandbox;
  }
  // A driver that failed to start is reported here, before any export is called. The count of 2
  // takes in the serial controller, which the tests open themselves when they need it.
  void SetUp() override {
    ASSERT_EQ(driver->failure(), "");
    ASSERT_EQ(GetExistControllers(), 2);
    h = OpenController("USB_DEVICE0");
    ASSERT_EQ(h, 200);
  }
  void TearDown() override { EXPECT_EQ(CloseController(h), 1); }
  // Waits for `n` more button records with these flags than there were at `before`.
  bool recordsCame(const std::string& flags, size_t before, size_t n = 1) {
    // Records of earlier touches stay in the text, so the wait is for growth over `before`, not
    // for mere presence.
    return within5s([&] { return count(driver->pointerRecords(), flags) >= before + n; });
  }

  static Sandbox* sandbox;
  static DriverOnSimulator* driver;
  // GoogleTest builds a new fixture object for each test, so the handle starts at -1 again, unlike
  // the static members above.
  int32_t h = -1;
};
Sandbox* UsbEndToEndTest::sandbox = nullptr;
DriverOnSimulator* UsbEndToEndTest::driver = nullptr;

TEST_F(UsbEndToEndTest, TheUsbControllerIsListedBesideTheSerialOne) {
  std::vector<std::string> names;
  for (uint8_t i = 1; i <= 2; ++i) {
    char name[20] = {};
    ASSERT_EQ(GetControllerName(i, name, sizeof name), 1);
    names.push_back(name);
  }
  // Sorted so that the test does not depend on the order in which the library lists the two
  // controllers.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RS232_DEVICE0", "USB_DEVICE0"}));
  EXPECT_EQ(GetDriverInterface(h), 2);
  EXPECT_EQ(GetReportMode(h), 2);
  EXPECT_EQ(GetDisplayNumber(h), 0);  // the display query: the simulated controller's "9E" is 0000
  const auto list = tpx::testing::runProgram(tpx::testing::programPath("tpxctl"), {"list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("USB_DEVICE0    USB"), std::string::npos) << list.out;
  // Its driver's version is read from drivers/TPXUSB in the system folder.
  const size_t usbLine = list.out.find("USB_DEVICE0");
  // The text is cut from the USB name to the end of its line, so an "unknown" in another
  // controller's line does not fail this check.
  EXPECT_EQ(list.out.substr(usbLine, list.out.find('\n', usbLine) - usbLine).find("unknown"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("RS232_DEVICE0"), std::string::npos) << list.out;
}

// Both controllers have number 0 in their own key family. Different rotations, 1 and 3, show that
// neither the library nor the store mixes the two slots.
TEST_F(UsbEndToEndTest, SettingsAreTheUsbSlotsOwn) {
  const int32_t serial = OpenController("RS232_DEVICE0");
  ASSERT_EQ(serial, 100);
  ASSERT_EQ(SetRotation(serial, 1), 1);
  ASSERT_EQ(SetRotation(h, 3), 1);
  EXPECT_EQ(GetRotation(h), 3);
  EXPECT_EQ(GetRotation(serial), 1) << "the serial controller keeps its own";
  ASSERT_EQ(SetRotation(serial, 0), 1);
  EXPECT_EQ(CloseController(serial), 1);
  // Reads the machine store directly, so the value is confirmed without going through the
  // library's own getter.
  tpx::reg::Registry registry(sandbox->machineRegistry(), sandbox->userRegistry());
  uint32_t stored = 0;
  ASSERT_EQ(tpx::reg::queryDword(registry, tpx::protocol::deviceKey(0, tpx::protocol::kUsbKeys), "Rotation", stored),
            tpx::reg::Result::Success);
  EXPECT_EQ(stored, 3u);
  ASSERT_EQ(SetRotation(h, 0), 1);
  ASSERT_EQ(SetReportMode(h, 3), 1);
  EXPECT_TRUE(driver->simulatorSaw("host: MP", 5000, kUsb));
  // Back to 2, the mode that the listing test expects of the shared driver.
  ASSERT_EQ(SetReportMode(h, 2), 1);
}

TEST_F(UsbEndToEndTest, ParametersRoundTripThroughTheUsbController) {
  struct Case {
    const char* what;
    std::function<int32_t(int32_t, int32_t)> set;
    std::function<int32_t(int32_t)> get;
    int32_t value;
    const char* frame;
  };
  // Each frame carries its value as four hex digits after the parameter number: 3 is in the high
  // byte (0300), 200 in the low byte (00C8), and 800 appears as 64 hex, which is 100 or an eighth
  // of it, in the high byte.
  const std::vector<Case> cases = {
      {"sensitivity (GP9C)", [](int32_t hh, int32_t v) { return SetTouchSensitivity(hh, static_cast<uint8_t>(v)); },
       [](int32_t hh) { return static_cast<int32_t>(GetTouchSensitivity(hh)); }, 3, "host: SP9C0300 "},
      {"out-focus", SetOutfocus, GetOutfocus, 200, "host: SP9B00C8 "},
      {"right-click time", SetRightClickTime, GetRightClickTime, 800, "host: SP026400 "},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.set(h, c.value), 1) << c.what;
    EXPECT_TRUE(driver->simulatorSaw(c.frame, 5000, kUsb)) << c.what << "\n" << driver->simulatorLog(kUsb);
    EXPECT_EQ(c.get(h), c.value) << c.what;
  }
  EXPECT_TRUE(driver->simulatorSaw("host: GP9C", 5000, kUsb));
  // This log covers the whole suite, so no other test here may set the sensitivity of the serial
  // controller.
  EXPECT_EQ(driver->simulatorLog(kSerial).find("SP9C"), std::string::npos) << "nothing went to the serial one";
}

TEST_F(UsbEndToEndTest, ACapturedTouchReachesTheCalibrationData) {
  ASSERT_EQ(SetReportMode(h, 2), 1);
  // Neither -1 can come from the tap, so coordinates that were never filled in would show.
  int32_t point[2] = {-1, -1};
  ASSERT_EQ(SetCalibrationPoint(h, 0), 1);
  // Before the tap there is nothing to fetch and the call returns 0; the polling below waits for
  // it to turn to 1.
  EXPECT_EQ(GetCalibrationData(h, point), 0);
  ASSERT_TRUE(driver->act("tap 1500 2500 400ms", kUsb));
  EXPECT_TRUE(within5s([&] { return GetCalibrationData(h, point) == 1; }));
  EXPECT_EQ(point[0], 1500);
  EXPECT_EQ(point[1], 2500);
  EXPECT_TRUE(within5s([&] { return IsPenUp(h) == 1; }));
  SetCalibrationPoint(h, 255);
}

TEST_F(UsbEndToEndTest, SerialAndUsbTouchesTakenInTurnBothDriveThePointer) {
  const int32_t serial = OpenController("RS232_DEVICE0");
  ASSERT_EQ(SetReportMode(serial, 2), 1);
  ASSERT_EQ(SetReportMode(h, 2), 1);
  for (int controller : {kSerial, kUsb, kSerial, kUsb}) {
    // Counted anew before each tap, so an up record of the previous turn cannot satisfy this one.
    // Waiting for the up record also ends one controller's touch before the other's begins.
    const size_t ups = count(driver->pointerRecords(), "buttons=0x0002");
    ASSERT_TRUE(driver->act("tap 1024 2048 80ms", controller));
    EXPECT_TRUE(recordsCame("buttons=0x0002", ups)) << controller << "\n" << driver->pointerRecords();
  }
  EXPECT_EQ(CloseController(serial), 1);
}

TEST_F(UsbEndToEndTest, AManualRightClickArmedThroughTheLibraryTakesTheUsbTouch) {
  ASSERT_EQ(SetReportMode(h, 2), 1);
  ASSERT_EQ(SetManualRightClick(1), 1);
  const size_t before = count(driver->pointerRecords(), "buttons=0x0008");
  ASSERT_TRUE(driver->act("tap 2048 2048 80ms", kUsb));
  EXPECT_TRUE(recordsCame("buttons=0x0008", before)) << driver->pointerRecords();
  // Switched off again because the driver is shared with the other tests.
  SetManualRightClick(0);
}

}  // namespace
