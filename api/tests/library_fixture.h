// A library of its own per test, on a virtual clock, with the test's controllers listed in
// a private store and fixture control devices standing in for the drivers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixture_device.h"
#include "library.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/sandbox.h"

namespace tpx::api::testing {

// Records the double-click settings it is given; lists the displays a test sets.
class RecordingDesktop final : public DesktopSettings {
 public:
  std::optional<std::vector<display::DisplayInfo>> displays() override { return screens; }
  void applyDoubleClickTime(int ms) override { times.push_back(ms); }
  void applyDoubleClickArea(int w, int h) override { areas.push_back({w, h}); }
  std::vector<int> times;
  std::vector<std::pair<int, int>> areas;
  std::optional<std::vector<display::DisplayInfo>> screens;  // nothing: enumeration fails
};

class LibraryTest : public ::testing::Test {
 protected:
  // Lists these value names under the controller-list key, in this order.
  void list(std::initializer_list<std::string> names) {
    reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    reg::KeyPath root;
    ASSERT_TRUE(reg::parseKeyPath(protocol::kTpxRootKey, root));
    reg::Key key;
    ASSERT_EQ(reg::Key::create(registry, root, reg::Access::All, key), reg::Result::Success);
    for (const auto& n : names) ASSERT_EQ(key.setDword(n, 1), reg::Result::Success);
  }
  // Lists RS232_DEVICE<n>, starts the serial fixture and opens the handle.
  int32_t openSerial(int n = 3) {
    list({"RS232_DEVICE" + std::to_string(n)});
    lib.getExistControllers();
    return lib.openController(("RS232_DEVICE" + std::to_string(n)).c_str());
  }
  std::chrono::milliseconds slept() { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.slept()); }

  tpx::testing::Sandbox sandbox;
  tpx::testing::ManualClock clock;
  RecordingDesktop desktop;
  FixtureDevice serial{"TpxRs232D"};
  Library lib{clock, desktop};
};

// Waits (real time) until pred holds; the fixture sees a handle's close a moment later.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

inline std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace tpx::api::testing
