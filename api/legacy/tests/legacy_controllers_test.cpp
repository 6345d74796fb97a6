// The legacy build's controller list and handles: serial names from the store, the USB
// controller from HID enumeration, a handle per open with counts per entry.
#include "legacy_fixture.h"
#include "tpx/platform/hid/hid.h"

namespace tpx::api::legacy::testing {
namespace {

// Gives an empty string when the library has no controller at this one-based index, so a test can
// compare names directly.
std::string nameAt(LegacyLibrary& lib, uint8_t index) {
  char buffer[50] = {};
  return lib.getControllerName(index, buffer, sizeof buffer) ? buffer : "";
}

class LegacyControllersTest : public LegacyTest {};

TEST_F(LegacyControllersTest, UsbControllerFollowsTheSerialNamesAndStoredUsbNamesAreIgnored) {
  hid.add({"/dev/hidraw0", 0x1234, 0x0001}, std::make_shared<FixtureHidEndpoint>());  // no touch controller
  hid.add({"/dev/hidraw1", 0x7472, 0x9999}, std::make_shared<FixtureHidEndpoint>());  // vendor-only match
  list({"USB_DEVICE3", "RS232_DEVICE0"});
  // The fixture's own USB controller, 0x7470:0x0232, is also enumerated, but the first entry here
  // wants product 0x0001. The match therefore has to come from 0x7472, whose entry accepts any
  // product.
  LegacyLibrary vendorOnly{
      clock, desktop, hid, nullptr, {{{0x7470, 0x0001}, {0x7471, std::nullopt}, {0x7472, std::nullopt}}}};
  EXPECT_EQ(vendorOnly.getExistControllers(), 2);
  EXPECT_EQ(nameAt(vendorOnly, 1), "RS232_DEVICE0");
  // The USB controller is named USB_DEVICE0 whatever the store says; the stored USB_DEVICE3
  // neither appears nor opens.
  EXPECT_EQ(nameAt(vendorOnly, 2), "USB_DEVICE0");
  EXPECT_EQ(nameAt(vendorOnly, 3), "");
  EXPECT_EQ(vendorOnly.openController("USB_DEVICE3"), kNoHandle);
}

// This system's list: the simulated controller first, then the stored identifiers, each
// with its own product only.
TEST(TouchControllerIdsTest, TheSimulatedControllerAndTheStoredIdentifiersMatch) {
  const std::vector<hid::UsbId> stored = {{0x04d8, 0x0c02}, {0x1234, 0x5678}};
  const HidIdentifierList ids = touchControllerIds(stored);
  struct Case {
    uint16_t vendor, product;
    bool matches;
  };
  // Matching needs vendor and product together: 0x04d8 passes with 0x0c02 and fails with 0x0c03.
  // The 0x7470 pair belongs to the fixture's list, not to this one.
  const Case cases[] = {
      {hid::kSimulatedVendorId, hid::kSimulatedProductId, true},
      {hid::kSimulatedVendorId, 0x0002, false},
      {0x04d8, 0x0c02, true},
      {0x04d8, 0x0c03, false},
      {0x1234, 0x5678, true},
      {0x7470, 0x0232, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesAny(ids, c.vendor, c.product), c.matches) << c.vendor << ":" << c.product;
  EXPECT_FALSE(matchesAny(touchControllerIds({}), 0x04d8, 0x0c02)) << "nothing stored: the simulator's alone";
}

TEST_F(LegacyControllersTest, TheFirstEntryNeedsItsProductAndWithoutAMatchNoUsbControllerIsListed) {
  FixtureHid other;
  // Product 0x0233 is one off the 0x0232 that the list requires for this vendor.
  other.add({"/dev/hidraw0", 0x7470, 0x0233}, std::make_shared<FixtureHidEndpoint>());
  list({"RS232_DEVICE0", "RS232_DEVICE1"});
  LegacyLibrary noMatch{clock, desktop, other, nullptr, kFixtureIds};
  EXPECT_EQ(noMatch.getExistControllers(), 2);
  EXPECT_EQ(noMatch.openController("USB_DEVICE0"), kNoHandle);
  other.failEnumeration(true);
  // A failed enumeration costs the USB controller alone; the two serial names are still listed.
  EXPECT_EQ(noMatch.getExistControllers(), 2);
}

TEST_F(LegacyControllersTest, EightSerialNamesEndTheSearchWithoutHidDevices) {
  list({"RS232_DEVICE0", "RS232_DEVICE1", "RS232_DEVICE2", "RS232_DEVICE3", "RS232_DEVICE4", "RS232_DEVICE5",
        "RS232_DEVICE6", "RS232_DEVICE7", "RS232_DEVICE8"});
  // Nine names are stored but the table stops at eight. Being full, it has no place for a USB
  // controller, so enumeration is skipped although the fixture has a matching device.
  EXPECT_EQ(lib.getExistControllers(), 8);
  EXPECT_EQ(hid.enumerations(), 0);
  EXPECT_EQ(nameAt(lib, 8), "RS232_DEVICE7");
}

TEST_F(LegacyControllersTest, NoControllerKeyListsNothing) {
  // The fixture's HID device would match, yet without the key the USB controller is not listed
  // either.
  EXPECT_EQ(lib.getExistControllers(), 0);
  EXPECT_EQ(lib.openController("USB_DEVICE0"), kNoHandle);
}

TEST_F(LegacyControllersTest, AnEntryIsOpenedOnceAndClosedWithItsLastClose) {
  const int32_t h = openSerial();
  ASSERT_NE(h, kNoHandle);
  // A second open of the same entry returns the same handle and raises its count, so it takes two
  // closes to release the device.
  EXPECT_EQ(lib.openController("RS232_DEVICE0"), h);
  EXPECT_EQ(vxd.mostOpenHandles(), 1);
  EXPECT_EQ(lib.closeController(h), 1);
  EXPECT_EQ(vxd.openHandles(), 1);
  EXPECT_EQ(lib.closeController(h), 1);
  // Polled, because the virtual device may notice the close a little later.
  EXPECT_TRUE(eventually([&] { return vxd.openHandles() == 0; }));
  EXPECT_EQ(lib.closeController(h), 0);  // no entry holds it any more
  EXPECT_EQ(lib.getReportStatus(h), 0);  // and it reaches nothing
  EXPECT_TRUE(vxd.requests().empty());
}

TEST_F(LegacyControllersTest, TwoSerialEntriesOpenTwoHandlesAndTheLastOpenedIsTheSerialDevice) {
  list({"RS232_DEVICE0", "RS232_DEVICE1"});
  lib.getExistControllers();
  const int32_t first = lib.openController("RS232_DEVICE0");
  const int32_t second = lib.openController("RS232_DEVICE1");
  ASSERT_NE(first, kNoHandle);
  ASSERT_NE(second, kNoHandle);
  EXPECT_NE(first, second);
  EXPECT_EQ(vxd.mostOpenHandles(), 2);
  // The driver interface is 1 for the serial entry opened last, and 0 for the earlier one although
  // it is still open.
  EXPECT_EQ(lib.getDriverInterface(second), 1);
  EXPECT_EQ(lib.getDriverInterface(first), 0);
  // Serial entries keep their handles across a new listing.
  lib.getExistControllers();
  EXPECT_EQ(lib.openController("RS232_DEVICE0"), first);
  EXPECT_EQ(vxd.mostOpenHandles(), 2);
}

// The library gets a null device lookup and there is no fixture virtual device. Listing depends on
// the store alone and still finds the name, while opening fails.
TEST(LegacyNoDeviceTest, MissingVirtualDeviceOpensNothing) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::ManualClock clock;
  RecordingDesktop desktop;
  FixtureHid hid;
  LegacyLibrary lib{clock, desktop, hid, nullptr, kFixtureIds};
  listControllers(sandbox, {"RS232_DEVICE0"});
  EXPECT_EQ(lib.getExistControllers(), 1);
  EXPECT_EQ(lib.openController("RS232_DEVICE0"), kNoHandle);
  EXPECT_EQ(lib.closeController(kNoHandle), 0);
}

TEST_F(LegacyControllersTest, ANewListingMakesTheUsbHandleStaleUntilItIsOpenedAgain) {
  const int32_t h = openUsb();
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(lib.getDriverInterface(h), 2);
  EXPECT_EQ(usb->opens(), 1);
  lib.getExistControllers();
  // A count of 2 would mean that the replaced table had kept its device open.
  EXPECT_EQ(usb->opens(), 1);  // the old device closed, the new table's opened
  // Set so that a request getting through would return 1. The 0 for the old handle therefore shows
  // that it was turned away.
  usb->answer(10, {1});
  EXPECT_EQ(lib.getReportStatus(h), 0);
  EXPECT_TRUE(usb->requests().empty());
  const int32_t again = lib.openController("USB_DEVICE0");
  ASSERT_NE(again, kNoHandle);
  // The new open must give a different number, or the stale handle would work again.
  EXPECT_NE(again, h);
  EXPECT_EQ(lib.getReportStatus(again), 1);
  // Closing the USB controller leaves its device to the table.
  EXPECT_EQ(lib.closeController(again), 1);
  EXPECT_EQ(usb->opens(), 1);
}

}  // namespace
}  // namespace tpx::api::legacy::testing
