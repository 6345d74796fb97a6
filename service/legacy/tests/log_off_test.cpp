/*
 * Checks what is done to the listed controllers at log-off, by comparing the library's full call
 * list with the expected one. Time comes from a manual clock, so the waits can be compared
 * exactly.
 */
#include "log_off.h"

#include <gtest/gtest.h>

#include "fake_event_library.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/sandbox.h"

namespace tpx::eventhost {
namespace {

using Calls = std::vector<std::string>;

Calls attempts(size_t n) {
  Calls calls;
  // The escape \x01 ends before M, which is not a hex digit, so the text is byte 1, "MI" and a
  // carriage return.
  for (size_t i = 0; i < n; ++i) calls.insert(calls.end(), {"flush 100", "write 100 \x01MI\r", "read 100 3"});
  return calls;
}

class LogOffTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry;
  tpx::testing::ManualClock clock;
  testing::FakeEventLibrary library;
};

TEST_F(LogOffTest, SerialControllerGetsMiUntilAReplyCounts) {
  struct Case {
    const char* what;
    std::deque<std::vector<uint8_t>> replies;
    size_t attempts;
  };
  // Three bytes count even with '1' in second place, and two bytes count if the second is '0'. The
  // last case queues four replies but expects three attempts, which shows the limit.
  const Case cases[] = {
      {"three bytes at once", {{0x01, '1', 0x0D}}, 1},
      {"second byte '0' in a short reply", {{0x01}, {0x01, '0'}}, 2},
      {"never a reply", {}, 3},
      {"short refusals every time", {{0x01, '1'}, {0x01, '1'}, {0x01, '1'}, {0x01, '1'}}, 3},
  };
  for (const Case& c : cases) {
    library.calls.clear();
    library.listed = {"RS232_DEVICE0"};
    library.replies = c.replies;
    const auto start = clock.now();
    putControllersToRest(library, registry, clock);
    Calls expected{"open RS232_DEVICE0"};
    const Calls sent = attempts(c.attempts);
    expected.insert(expected.end(), sent.begin(), sent.end());
    expected.push_back("close 100");
    EXPECT_EQ(library.calls, expected) << c.what;
    // One attempt moves the clock 50 ms and three move it 150 ms.
    EXPECT_EQ(clock.now() - start, c.attempts * kRestReplyWait) << c.what;  // 50 ms before each read
  }
}

TEST_F(LogOffTest, UsbControllerHasItsRequestsReleasedAndOthersAreLeftAlone) {
  library.listed = {"RS232_DEVICE1", "USB_DEVICE0", "USB_DEVICE1"};
  putControllersToRest(library, registry, clock);
  // The fake records an open even when it fails, so the other two names were not even tried.
  EXPECT_EQ(library.calls, (Calls{"open USB_DEVICE0", "release 200", "close 200"}));
}

TEST_F(LogOffTest, SerialControllerLeavesTheControllerList) {
  ASSERT_EQ(reg::setDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", 1), reg::Result::Success);
  ASSERT_EQ(reg::setDword(registry, protocol::kTpxRootKey, "RS232_DEVICE1", 1), reg::Result::Success);
  library.openable.clear();  // even when nothing opens
  library.listed = {"RS232_DEVICE0"};
  putControllersToRest(library, registry, clock);
  uint32_t value = 0;
  EXPECT_EQ(reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE0", value), reg::Result::FileNotFound);
  // An entry whose controller is not listed has to stay.
  EXPECT_EQ(reg::queryDword(registry, protocol::kTpxRootKey, "RS232_DEVICE1", value), reg::Result::Success);
}

}  // namespace
}  // namespace tpx::eventhost
