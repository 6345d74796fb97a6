/*
 * Runs single passes of the watcher over a changing controller list and checks the calls each one
 * makes. A slot filled by one pass stays quiet until its controller leaves the list, which closes
 * the handle. Serial events are recorded by the serial device and USB events by the library, so
 * the tests look at both.
 */
#include "slot_watcher.h"

#include <gtest/gtest.h>

#include "fake_event_library.h"

namespace tpx::eventhost {
namespace {

using Calls = std::vector<std::string>;

class SlotWatcherTest : public ::testing::Test {
 protected:
  testing::FakeEventLibrary library;
  testing::FakeSerialDevice serial;
  // Distinct numbers for every handle, so a mix-up shows.
  SlotWatcher watcher{library, serial, {.down = 7, .up = 8, .wakeup = 9, .downRing0 = 17, .upRing0 = 18}};

  Calls passCalls() {
    // Cleared first, so the result holds the calls of this pass alone.
    library.calls.clear();
    watcher.pass();
    return library.calls;
  }
};

TEST_F(SlotWatcherTest, SerialControllerGetsItsRing0EventsOnItsDeviceOnceAndItsModeBack) {
  library.listed = {"RS232_DEVICE0"};
  EXPECT_EQ(passCalls(), (Calls{"open RS232_DEVICE0", "mode 100 1"}));
  EXPECT_EQ(serial.given, (std::vector<std::pair<uint32_t, uint32_t>>{{18, 17}}));  // up, then down
  EXPECT_EQ(watcher.slot(kSerialSlot), 100);

  EXPECT_EQ(passCalls(), Calls{});  // still listed: nothing again
  EXPECT_EQ(serial.given.size(), 1u);
}

TEST_F(SlotWatcherTest, UsbControllerGetsThePlainEventsThroughTheLibrary) {
  library.listed = {"USB_DEVICE0"};
  library.mode = 3;
  EXPECT_EQ(passCalls(), (Calls{"open USB_DEVICE0", "down 200 7", "up 200 8", "wakeup 200 9", "mode 200 3"}));
  EXPECT_TRUE(serial.given.empty());
  EXPECT_EQ(watcher.slot(kUsbSlot), 200);
}

TEST_F(SlotWatcherTest, ModesOtherThanOneToThreeAreNotSentBack) {
  library.listed = {"USB_DEVICE0"};
  for (const uint8_t mode : {uint8_t{0}, uint8_t{4}, uint8_t{255}}) {
    library.mode = mode;
    library.listed = {};
    // The pass over an empty list closes what the previous case opened. Without it the controller
    // would count as still listed, the next pass would make no calls, and modes 4 and 255 would go
    // untested.
    watcher.pass();
    library.listed = {"USB_DEVICE0"};
    const Calls calls = passCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("mode"); }), 0)
        << "mode " << int{mode};
  }
}

TEST_F(SlotWatcherTest, OtherControllersAndOtherSpellingsAreNotServed) {
  library.listed = {"RS232_DEVICE1", "rs232_device0", "USB_DEVICE1", "USB_DEVICE0x"};
  // RS232_DEVICE1 would open in the fake, and failed opens are recorded too, so an empty list
  // means that no name was tried.
  EXPECT_EQ(passCalls(), Calls{});
  EXPECT_TRUE(serial.given.empty());
  for (size_t i = 0; i < kSlotCount; ++i) EXPECT_EQ(watcher.slot(i), kNoController) << i;
}

TEST_F(SlotWatcherTest, ControllerThatLeavesIsClosedAndSuppliedAgainWhenItReturns) {
  library.listed = {"RS232_DEVICE0", "USB_DEVICE0"};
  watcher.pass();
  library.listed = {"RS232_DEVICE0"};
  EXPECT_EQ(passCalls(), Calls{"close 200"});
  EXPECT_EQ(watcher.slot(kUsbSlot), kNoController);
  EXPECT_EQ(watcher.slot(kSerialSlot), 100);

  // The serial controller has moved to second place but kept its slot, so only the returning USB
  // controller causes calls.
  library.listed = {"USB_DEVICE0", "RS232_DEVICE0"};
  EXPECT_EQ(passCalls(), (Calls{"open USB_DEVICE0", "down 200 7", "up 200 8", "wakeup 200 9", "mode 200 1"}));
}

TEST_F(SlotWatcherTest, ControllerThatDoesNotOpenIsTriedAgainEveryPass) {
  library.listed = {"RS232_DEVICE0"};
  library.openable.erase("RS232_DEVICE0");
  EXPECT_EQ(passCalls(), Calls{"open RS232_DEVICE0"});
  // A failed open leaves the slot empty, which is what makes the next pass try again.
  EXPECT_EQ(passCalls(), Calls{"open RS232_DEVICE0"});
  EXPECT_TRUE(serial.given.empty());

  library.openable["RS232_DEVICE0"] = 100;
  EXPECT_EQ(passCalls(), (Calls{"open RS232_DEVICE0", "mode 100 1"}));
  EXPECT_EQ(serial.given.size(), 1u);
}

}  // namespace
}  // namespace tpx::eventhost
