// Displays through the library against fixture devices: the list and the areas every
// driver gets, the ask, the query that stores the touched display in the controller, and
// the display number read back.
#include <atomic>
#include <thread>

#include "library_fixture.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::testing {
namespace {

using namespace std::chrono_literals;
using protocol::TouchFunction;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<std::string>;

// Names count from 1 and carry the Windows device prefix, which the library must strip: the tests
// ask for "DISPLAY2", not for the full name. The last field is true for the first screen alone.
std::vector<display::DisplayInfo> screens(const std::vector<display::Rect>& rects) {
  std::vector<display::DisplayInfo> out;
  for (size_t i = 0; i < rects.size(); ++i) out.push_back({"\\\\.\\DISPLAY" + std::to_string(i + 1), rects[i], i == 0});
  return out;
}

// With four values this is a 17-byte area request: the display number, then each value in four
// bytes, low byte first.
Bytes record(uint8_t index, std::initializer_list<int32_t> values) {
  Bytes out{index};
  for (int32_t v : values) protocol::appendU32(out, static_cast<uint32_t>(v));
  return out;
}

// The inputs keep the order of the requests, so comparing whole lists also checks order and count.
std::vector<Bytes> inputsOf(FixtureDevice& device, TouchFunction function) {
  std::vector<Bytes> out;
  for (const auto& r : device.requestsOf(function)) out.push_back(r.input);
  return out;
}

// "GP9E" answers the parameter, "SP9E" stores it; everything else is acknowledged.
struct DisplayController {
  // The value lasts from one frame to the next, so a later "GP9E" reads back what the last
  // acknowledged "SP9E" stored.
  std::string value = "0A05";
  bool acknowledge = true;
  Bytes operator()(const std::string& text) {
    if (text == "Z") return {};
    if (text == "GP9E") return bytesOf("\x01" + value + "\r");
    if (text.starts_with("SP9E")) {
      // Without acknowledgement the value stays unchanged as well as the reply being absent, so
      // each new try meets the same controller state.
      if (!acknowledge) return {};
      value = text.substr(4);
    }
    return bytesOf(
        "\x01"
        "0\r");
  }
};

reg::KeyPath rootKey() {
  reg::KeyPath path;
  reg::parseKeyPath(protocol::kTpxRootKey, path);
  return path;
}

class DisplaysTest : public LibraryTest {
 protected:
  // Both drivers accept areas and asks by default. The query answer starts with 0, meaning no
  // touch, so a test that wants an assignment must set its own. The screens are given by their
  // edges: the second runs from x 1024 to 2048.
  void SetUp() override {
    for (FixtureDevice* d : {&serial, &usb}) {
      d->answer(TouchFunction::kSetDisplayArea, {1});
      d->answer(TouchFunction::kAskDisplay, {1});
      d->answer(TouchFunction::kQueryDisplay, {0, 0, 0, 0});
      d->answer(TouchFunction::kResetController, {});
    }
    desktop.screens = screens({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
  }
  // As a member of the derived class, this device is built after the base's library and destroyed
  // before it.
  FixtureDevice usb{"TpxUsbMgr"};
};

TEST_F(DisplaysTest, EveryListedDriverGetsEveryDisplaysArea) {
  list({"RS232_DEVICE0", "USB_DEVICE1"});
  EXPECT_EQ(lib.getExistDisplays(), 2);
  // The areas are scaled so that 1024 pixels across and 768 down make 65535. The second display
  // starts at 1024 * 65535 / 1024 = 65535. The last two values fit the size less one pixel,
  // rounded down: 1023 * 65535 / 1024 = 65471 and 767 * 65535 / 768 = 65449. They are sizes and
  // not edges, being the same for both displays.
  const std::vector<Bytes> expected = {record(1, {0, 0, 65471, 65449}), record(2, {65535, 0, 65471, 65449})};
  EXPECT_EQ(inputsOf(serial, TouchFunction::kSetDisplayArea), expected);
  EXPECT_EQ(inputsOf(usb, TouchFunction::kSetDisplayArea), expected);
  EXPECT_TRUE(
      eventually([&] { return serial.openHandles() == 0 && usb.openHandles() == 0; }));  // private handles closed

  // "DISPLAY2" has eight characters, so nine is the smallest buffer that holds it with its final
  // zero.
  char name[9];
  EXPECT_EQ(lib.getDisplayName(2, name, sizeof name), 1);
  EXPECT_STREQ(name, "DISPLAY2");
  EXPECT_EQ(lib.getDisplayName(2, name, 8), 0);  // no room for the zero
  // Display numbers start at 1, so with two displays both 0 and 3 are out of range.
  EXPECT_EQ(lib.getDisplayName(0, name, sizeof name), 0);
  EXPECT_EQ(lib.getDisplayName(3, name, sizeof name), 0);
  EXPECT_EQ(lib.getDisplayName(1, nullptr, 20), 0);
  int32_t rect[4] = {-7, -7, -7, -7};
  EXPECT_EQ(lib.getDisplayArea("DISPLAY2", rect), 1);
  EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{1024, 0, 2048, 768}));
  EXPECT_EQ(lib.getDisplayArea("DISPLAY3", rect), 0);
  EXPECT_EQ(lib.getDisplayArea(nullptr, rect), 0);
  EXPECT_EQ(lib.getDisplayArea("DISPLAY1", nullptr), 0);
  EXPECT_EQ(rect[0], 1024);  // left alone by the failures
}

TEST_F(DisplaysTest, CountsAndFailures) {
  struct Case {
    const char* what;
    std::vector<std::string> controllers;
    std::optional<std::vector<display::DisplayInfo>> screens;
    Bytes answer;  // the serial driver's answer to an area
    uint8_t count;
    size_t areasSent;
  };
  list({"RS232_DEVICE0"});
  std::vector<display::Rect> ten;
  for (int32_t i = 0; i < 10; ++i) ten.push_back({i * 100, 0, i * 100 + 100, 100});
  // The count stops at nine, and so do the areas sent. Without a controller nobody can refuse, so
  // the displays still count. A refusal or an empty answer ends the sending at the first area and
  // turns the whole count into 0.
  const std::vector<Case> cases = {
      {"ten displays", {"RS232_DEVICE0"}, screens(ten), {1}, 9, 9},
      {"no controller", {}, screens(ten), {1}, 9, 0},
      {"the single display",
       {"RS232_DEVICE0"},
       std::vector<display::DisplayInfo>{{"DISPLAY", {0, 0, 640, 480}, true}},
       {1},
       1,
       1},
      {"refused", {"RS232_DEVICE0"}, screens(ten), {0}, 0, 1},
      {"no answer", {"RS232_DEVICE0"}, screens(ten), {}, 0, 1},
      {"no desktop", {"RS232_DEVICE0"}, std::nullopt, {1}, 0, 0},
  };
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  for (const Case& c : cases) {
    reg::Key root;
    ASSERT_EQ(reg::Key::open(registry, rootKey(), reg::Access::All, root), reg::Result::Success);
    // The result is not checked because the value is already gone after the case that lists no
    // controller.
    root.deleteValue("RS232_DEVICE0");
    for (const auto& n : c.controllers) ASSERT_EQ(root.setDword(n, 1), reg::Result::Success);
    serial.clear();
    serial.answer(TouchFunction::kSetDisplayArea, c.answer);
    desktop.screens = c.screens;
    // The changed controller list takes effect here without a call to getExistControllers in
    // between.
    EXPECT_EQ(lib.getExistDisplays(), c.count) << c.what;
    EXPECT_EQ(serial.requestsOf(TouchFunction::kSetDisplayArea).size(), c.areasSent) << c.what;
  }
  // A failed enumeration leaves no list behind.
  char name[20];
  // The last case had no desktop, so even display 1 is unknown now, although earlier cases had
  // filled the list.
  EXPECT_EQ(lib.getDisplayName(1, name, sizeof name), 0);
  desktop.screens = std::vector<display::DisplayInfo>{{"DISPLAY", {0, 0, 640, 480}, true}};
  ASSERT_EQ(lib.getExistDisplays(), 1);
  ASSERT_EQ(lib.getDisplayName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "DISPLAY");
}

TEST_F(DisplaysTest, AskArmsEveryListedDriver) {
  list({"RS232_DEVICE0", "USB_DEVICE0"});
  lib.getExistControllers();
  EXPECT_EQ(lib.askToSetDisplayNumber(5), 1);
  // The driver receives only 0x01; the asked number 5 does not appear in its request.
  EXPECT_EQ(inputsOf(serial, TouchFunction::kAskDisplay), (std::vector<Bytes>{{0x01}}));
  EXPECT_EQ(inputsOf(usb, TouchFunction::kAskDisplay), (std::vector<Bytes>{{0x01}}));
  serial.clear();
  EXPECT_EQ(lib.askToSetDisplayNumber(8), 0);
  EXPECT_EQ(serial.requests().size(), 0u);
  // The serial driver refuses: the USB driver is not asked.
  serial.answer(TouchFunction::kAskDisplay, {0});
  usb.clear();
  EXPECT_EQ(lib.askToSetDisplayNumber(1), 0);
  // Drivers are asked in turn and the first refusal ends the round, so the order in which serial
  // comes before USB matters here.
  EXPECT_EQ(usb.requests().size(), 0u);
}

// With nobody listed, no driver can refuse an ask, hence 1; a query needs a touched controller,
// hence 0.
TEST_F(DisplaysTest, WithoutControllersAsksSucceedAndQueriesDoNot) {
  EXPECT_EQ(lib.askToSetDisplayNumber(1), 1);
  EXPECT_EQ(lib.askToSetMultiMonitor(1, 1), 1);
  EXPECT_EQ(lib.queryDisplayBeTouched(), 0);
  EXPECT_EQ(lib.queryMultiMonitorSetOK(), 0);
  EXPECT_EQ(serial.requests().size(), 0u);
}

TEST_F(DisplaysTest, AQueryStoresTheAskedDisplayInTheTouchedController) {
  list({"RS232_DEVICE0"});
  lib.getExistControllers();
  DisplayController controller;
  serial.setController(std::ref(controller));
  // The first byte says touched, the second names the controller, the third is the display to
  // store. Device 2 therefore gets the write and the reset, although the list holds only device 0.
  serial.answer(TouchFunction::kQueryDisplay, {1, 2, 1, 0});
  EXPECT_EQ(lib.queryDisplayBeTouched(), 1);
  // The display goes into the high byte and the low byte is kept as read: 0A05 becomes 0105.
  EXPECT_EQ(serial.frames(), (Frames{"GP9E", "SP9E0105"}));
  const auto writes = inputsOf(serial, TouchFunction::kWriteBuffer);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (Bytes{2, 0x01, 'G', 'P', '9', 'E', 0x0D}));
  // Device byte, 0x01, eight characters and the closing 0x0D make eleven.
  EXPECT_EQ(writes[1].size(), 11u);
  EXPECT_EQ(inputsOf(serial, TouchFunction::kResetController), (std::vector<Bytes>{{2}}));
  EXPECT_EQ(inputsOf(serial, TouchFunction::kQueryDisplay), (std::vector<Bytes>{{0}}));

  // The multi-monitor form wakes the controller first and stores layout and number.
  serial.clear();
  serial.answer(TouchFunction::kQueryDisplay, {1, 3, 1, 2});
  EXPECT_EQ(lib.queryMultiMonitorSetOK(), 1);
  // Layout 2 and number 1 share the high byte as 2 * 4 + 1 = 9, and the low byte 05 is again kept.
  EXPECT_EQ(serial.frames(), (Frames{"Z", "GP9E", "SP9E0905"}));
}

TEST_F(DisplaysTest, QueriesThatAssignNothing) {
  list({"RS232_DEVICE0"});
  lib.getExistControllers();
  DisplayController controller;
  serial.setController(std::ref(controller));
  struct Case {
    const char* what;
    Bytes answer;
    bool multi;
    bool acknowledge;
    size_t frames;
  };
  // The first four answers are rejected before any frame is sent. Device 3 was good enough for a
  // layout above, device 4 is not. Without acknowledgement the read still succeeds, so the five
  // frames are one "GP9E" and four tries of "SP9E".
  const std::vector<Case> cases = {
      {"not touched", {0, 2, 1, 0}, false, true, 0},          {"device 8", {1, 8, 1, 0}, false, true, 0},
      {"device 4 for a layout", {1, 4, 1, 0}, true, true, 0}, {"short answer", {1, 2, 1}, false, true, 0},
      {"no acknowledgement", {1, 2, 1, 0}, false, false, 5},
  };
  for (const Case& c : cases) {
    serial.clear();
    serial.answer(TouchFunction::kQueryDisplay, c.answer);
    controller.acknowledge = c.acknowledge;
    EXPECT_EQ(c.multi ? lib.queryMultiMonitorSetOK() : lib.queryDisplayBeTouched(), 0) << c.what;
    EXPECT_EQ(serial.frames().size(), c.frames) << c.what;
    // The controller is reset only after its new value has been acknowledged.
    EXPECT_EQ(serial.requestsOf(TouchFunction::kResetController).size(), 0u) << c.what;
  }
}

TEST_F(DisplaysTest, DisplayNumberAndLayoutOfAController) {
  const int32_t h = openSerial(1);
  DisplayController controller;
  // 0x0B is 2 * 4 + 3, which gives display number 3 and layout 2 from the same byte.
  controller.value = "0B05";
  serial.setController(std::ref(controller));
  EXPECT_EQ(lib.getDisplayNumber(h), 3);
  EXPECT_EQ(serial.frames(), (Frames{"Z", "GP9E"}));
  EXPECT_EQ(slept(), 30ms + 50ms);
  EXPECT_EQ(lib.getMultiMonitorLayout(h), 2);
  // The clock adds up over the test, so the layout read accounts for the last 100 ms only.
  EXPECT_EQ(slept(), 30ms + 50ms + 50ms + 50ms);
  // The reply must stand at the start of what is read.
  serial.setController([](const std::string& text) {
    return text == "GP9E" ? bytesOf(
                                "\xC0\x01"
                                "0B05\r")
                          : Bytes{};
  });
  // The stray 0xC0 alone makes the number 0, though a complete reply follows it.
  EXPECT_EQ(lib.getDisplayNumber(h), 0);
  EXPECT_EQ(lib.getDisplayNumber(99), 0);
}

TEST_F(DisplaysTest, AMultiMonitorAskSendsPresetAreasFirst) {
  list({"RS232_DEVICE0"});
  // A 4 is refused in either argument before even the real areas are sent.
  EXPECT_EQ(lib.askToSetMultiMonitor(4, 0), 0);
  EXPECT_EQ(lib.askToSetMultiMonitor(0, 4), 0);
  EXPECT_EQ(serial.requests().size(), 0u);
  EXPECT_EQ(lib.askToSetMultiMonitor(1, 2), 1);
  const auto requests = serial.requests();
  ASSERT_EQ(requests.size(), 5u);  // two real areas, two preset areas, the ask
  // The preset areas reuse display numbers 1 and 2 but span the full 65535, where the real ones
  // had 65471 and 65449.
  EXPECT_EQ(requests[2].input, record(1, {0, 0, 65535, 65535}));
  EXPECT_EQ(requests[3].input, record(2, {65535, 0, 65535, 65535}));
  EXPECT_EQ(requests[4].code, protocol::touchCode(TouchFunction::kAskDisplay));
  EXPECT_EQ(requests[4].input, (Bytes{0x06}));
}

// Another thread's display list: it reads the old list or the new one, never an empty list
// while the displays are enumerated again.
TEST_F(DisplaysTest, TheListStaysReadableWhileAnotherThreadEnumerates) {
  list({"RS232_DEVICE0"});
  // The list must be filled before the reader starts, or its first reads would fail for want of
  // any list.
  ASSERT_EQ(lib.getExistDisplays(), 2);
  std::atomic<bool> done{false};
  std::atomic<int> failed{0}, reads{0};
  std::thread reader([&] {
    char name[20];
    while (!done.load()) {
      // The reader only counts; the checks run on the main thread after the join.
      if (lib.getDisplayName(1, name, sizeof name) != 1) ++failed;
      ++reads;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_EQ(lib.getExistDisplays(), 2);
  done = true;
  reader.join();
  // Guards against passing without a single read having taken place.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

// A display query on one thread and a parameter read on another, both on controller 0: the
// query's exchange holds the controller's exchange lock, so neither takes the other's reply.
TEST_F(DisplaysTest, AQueryAndAnotherThreadsExchangeDoNotMixTheirReplies) {
  const int32_t h = openSerial(0);
  // The touched device is 0, the same controller the reader uses, so both threads compete for one
  // reply stream.
  serial.answer(TouchFunction::kQueryDisplay, {1, 0, 1, 0});
  struct Controller {
    DisplayController display;
    Bytes operator()(const std::string& text) {
      // A mixed-up reply shows on either side. Were the query to take this one, it would store
      // 0107 instead of 0105; were the reader to take the stored 0105, it would read 1 instead of
      // 10.
      if (text == "GP99")
        return bytesOf(
            "\x01"
            "0A07\r");  // its low byte differs from the display parameter's
      return display(text);
    }
  };
  serial.setController(Controller{});
  std::atomic<int> wrongReads{0};
  std::thread reader([&] {
    for (int i = 0; i < 150; ++i)
      if (lib.getParameterByte(h, kMeasureTime) != 10) ++wrongReads;
  });
  for (int i = 0; i < 150; ++i) lib.queryDisplayBeTouched();
  reader.join();
  EXPECT_EQ(wrongReads.load(), 0);
  for (const auto& frame : serial.frames()) {
    if (frame.starts_with("SP9E")) {
      EXPECT_EQ(frame, "SP9E0105") << "the stored display byte came from its own reply";
    }
  }
}

}  // namespace
}  // namespace tpx::api::testing
