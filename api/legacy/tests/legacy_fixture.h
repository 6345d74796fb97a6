// A legacy library of its own per test: a virtual clock, the test's controllers in a
// private store, a fixture virtual device and fixture HID devices.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixture_hid.h"
#include "legacy_library.h"
#include "library_fixture.h"

namespace tpx::api::legacy::testing {

using api::testing::bytesOf;
using api::testing::eventually;
using api::testing::FixtureDevice;
using api::testing::RecordingDesktop;

inline const HidInterface kUsbController{"/dev/hidraw3", 0x7470, 0x0232};
// A list in the shape of a shipped one: a vendor with one product, two vendors with any.
inline const HidIdentifierList kFixtureIds = {{0x7470, 0x0232}, {0x7471, std::nullopt}, {0x7472, std::nullopt}};

// Lists these value names under the controller-list key, in this order.
inline void listControllers(const tpx::testing::Sandbox& sandbox, std::initializer_list<std::string> names) {
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  reg::KeyPath root;
  ASSERT_TRUE(reg::parseKeyPath(protocol::kTpxRootKey, root));
  reg::Key key;
  ASSERT_EQ(reg::Key::create(registry, root, reg::Access::All, key), reg::Result::Success);
  for (const auto& n : names) ASSERT_EQ(key.setDword(n, 1), reg::Result::Success);
}

class LegacyTest : public ::testing::Test {
 protected:
  void list(std::initializer_list<std::string> names) { listControllers(sandbox, names); }
  std::shared_ptr<FixtureHidEndpoint> addHid(HidInterface iface) {
    auto endpoint = std::make_shared<FixtureHidEndpoint>();
    hid.add(std::move(iface), endpoint);
    return endpoint;
  }
  // RS232_DEVICE0 listed and opened through the virtual device.
  int32_t openSerial() {
    list({"RS232_DEVICE0"});
    lib.getExistControllers();
    return lib.openController("RS232_DEVICE0");
  }
  // RS232_DEVICE0 and the USB controller listed; the USB controller opened.
  int32_t openUsb() {
    list({"RS232_DEVICE0"});
    lib.getExistControllers();
    return lib.openController("USB_DEVICE0");
  }
  std::chrono::milliseconds slept() { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.slept()); }

  tpx::testing::Sandbox sandbox;
  tpx::testing::ManualClock clock;
  RecordingDesktop desktop;
  FixtureDevice vxd{"TPX232.VXD", false};
  FixtureHid hid;
  std::shared_ptr<FixtureHidEndpoint> usb = addHid(kUsbController);
  LegacyLibrary lib{clock, desktop, hid, findOpenVxDHandle(platformIdentity("legacy")), kFixtureIds};
};

}  // namespace tpx::api::legacy::testing
