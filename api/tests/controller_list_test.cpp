/*
 * Checks how numeric handles and device names map to each other, and how the controller list
 * filters, caps and looks up the names offered to it. Opening by name and resolving a handle are
 * tested apart because they accept different ranges.
 */
#include "controller_list.h"

#include <gtest/gtest.h>

namespace tpx::api {
namespace {

// Serial handles run from 100 to 107 and USB ones from 200 to 203, the device number being the
// distance from the base: 203 is USB device 3. The rejected values include the neighbours just
// outside both ranges.
TEST(ControllerListTest, HandlesSelectKindAndDeviceNumberInTheirRangesOnly) {
  struct Case {
    int32_t handle;
    bool valid;
    DeviceKind kind;
    uint8_t number;
  };
  for (const Case& c :
       {Case{100, true, DeviceKind::Serial, 0}, Case{103, true, DeviceKind::Serial, 3},
        Case{107, true, DeviceKind::Serial, 7}, Case{200, true, DeviceKind::Usb, 0},
        Case{203, true, DeviceKind::Usb, 3}, Case{99, false, {}, 0}, Case{108, false, {}, 0}, Case{109, false, {}, 0},
        Case{199, false, {}, 0}, Case{204, false, {}, 0}, Case{300, false, {}, 0}, Case{-1, false, {}, 0}}) {
    const auto t = targetOf(c.handle);
    ASSERT_EQ(t.has_value(), c.valid) << c.handle;
    if (!t) continue;
    EXPECT_EQ(t->kind, c.kind) << c.handle;
    EXPECT_EQ(t->deviceNumber, c.number) << c.handle;
  }
}

// Digits are read up to the first other character and added to 100 or 200; none at all counts as
// 0. No upper range applies here: 200 + 1234567 gives 1234767, and 109 is a handle that targetOf()
// refuses. A number too big for 32 bits gives -1.
TEST(ControllerListTest, NamesOpenHandlesByTheirLeadingDigits) {
  struct Case {
    const char* name;
    int32_t handle;
  };
  for (const Case& c : {Case{"RS232_DEVICE0", 100}, Case{"RS232_DEVICE3", 103}, Case{"RS232_DEVICE9", 109},
                        Case{"RS232_DEVICE", 100}, Case{"RS232_DEVICE2x7", 102}, Case{"USB_DEVICE", 200},
                        Case{"USB_DEVICE3", 203}, Case{"USB_DEVICE1234567", 1234767}, Case{"usb_device1", -1},
                        Case{"RS232_DEVICE99999999999", -1}, Case{"Other", -1}})
    EXPECT_EQ(handleOfName(c.name), c.handle) << c.name;
}

// "Zeta" takes no place, so the names numbered 0 to 7 fill the list and RS232_DEVICE8 comes too
// late.
TEST(ControllerListTest, KeepsTheFirstEightMatchingNamesInOrder) {
  ControllerList list;
  list.offer("Zeta");
  for (int i = 0; i < 9; ++i) list.offer((i % 2 ? "USB_DEVICE" : "RS232_DEVICE") + std::to_string(i));
  list.offer("rs232_device7");              // prefixes compare case-sensitively
  list.offer("RS232_DEVICE0123456789012");  // longer than the 19 characters an entry holds
  ASSERT_EQ(list.count(), 8);
  EXPECT_EQ(list.entry(0), "RS232_DEVICE0");
  EXPECT_EQ(list.entry(7), "USB_DEVICE7");
  EXPECT_FALSE(list.find("RS232_DEVICE8"));
  EXPECT_EQ(list.find("USB_DEVICE3").value_or(""), "USB_DEVICE3");
  EXPECT_FALSE(list.find("usb_device3"));
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.entry(0), "");
}

// Escape, newline, delete and tab each rule out a name despite its valid prefix. The last offer
// shows that refusals use up no room.
TEST(ControllerListTest, NamesWithControlCharactersAreNoControllers) {
  ControllerList list;
  for (const char* name : {"RS232_DEVICE\x1b[2J", "USB_DEVICE1\n", "RS232_DEVICE\x7f", "USB_DEVICE\t2"})
    list.offer(name);
  EXPECT_EQ(list.count(), 0);
  list.offer("USB_DEVICE2");
  EXPECT_EQ(list.count(), 1);
}

}  // namespace
}  // namespace tpx::api
