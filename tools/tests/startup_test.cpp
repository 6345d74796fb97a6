/*
 * Runs the start-up of both calibration tools against the fake library, up to the point where a
 * window would open. startAnchora() and startLinear() return either an exit code or the state that
 * the run begins with, and the fake's call log shows in which order the library was used. The
 * stored base point comes from a callback and time from a manual clock, so neither a registry nor
 * real waiting is needed.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include "fake_library.h"
#include "tpx/testing/manual_clock.h"

namespace tpx::tools {
namespace {

using testing::FakeLibrary;
using Strings = std::vector<std::string>;

// Each row breaks one thing and names the exit code it must give. The "lower case" line passes the
// parser because it contains the prefix further on, but no controller has that whole line as its
// name, hence -3 and not -1.
TEST(AnchoraStart, ExitCodes) {
  struct Case {
    const char* what;
    std::string line;
    std::function<void(FakeLibrary&)> setUp;
    StoredBasePoint::Status stored;
    int code;
  };
  const auto none = [](FakeLibrary&) {};
  for (const Case& c : {
           Case{"no prefix", "COM1", none, StoredBasePoint::Status::Read, -1},
           Case{"no controller", "RS232_DEVICE0", [](FakeLibrary& l) { l.setControllers({}); },
                StoredBasePoint::Status::Read, -3},
           Case{"lower case", "rs232_device0 RS232_DEVICE", none, StoredBasePoint::Status::Read, -3},
           Case{"trailing blank", "RS232_DEVICE0 ", none, StoredBasePoint::Status::Read, -3},
           Case{"cannot open", "RS232_DEVICE0", [](FakeLibrary& l) { l.openFails = true; },
                StoredBasePoint::Status::Read, -4},
           Case{"display number 254", "RS232_DEVICE0", [](FakeLibrary& l) { l.displayNumberAnswer = 254; },
                StoredBasePoint::Status::Read, -5},
           Case{"no BPX", "RS232_DEVICE0", none, StoredBasePoint::Status::NoValue, -2},
       }) {
    FakeLibrary lib;
    c.setUp(lib);
    const auto result = startAnchora(lib, c.line, [&](const std::string&) {
      return StoredBasePoint{c.stored, {3968, 128}};
    });
    ASSERT_TRUE(std::holds_alternative<int>(result)) << c.what;
    EXPECT_EQ(std::get<int>(result), c.code) << c.what;
    // This holds for the missing BPX too, so the base point has to be read before the report mode
    // is changed.
    EXPECT_TRUE(lib.callsOf("SetReportMode").empty()) << c.what;  // nothing to restore
    // A capture armed before the failed check is ended again.
    const auto arming = lib.callsOf("SetCalibrationPoint");
    // Some rows fail before a controller is open, and those have no capture to end. Point 0 arms
    // the capture and 255 ends it.
    if (!arming.empty()) {
      EXPECT_EQ(arming, (Strings{"SetCalibrationPoint(100,0)", "SetCalibrationPoint(100,255)"})) << c.what;
    }
  }
}

// The serial controller is second in the list, so its handle is 101 where the first would have
// 100. Its old mode 1 must be read before mode 2 is set, or there would be nothing to go back to.
TEST(AnchoraStart, CallsInOrderAndWhatTheRunStartsFrom) {
  FakeLibrary lib;
  lib.setControllers({"USB_DEVICE0", "RS232_DEVICE1"});
  lib.modes["RS232_DEVICE1"] = 1;
  lib.displayNumberAnswer = 2;  // the third display of two: display 1
  lib.setDisplays(2);
  std::string keyRead;
  const auto result = startAnchora(lib, "  RS232_DEVICE1", [&](const std::string& key) {
    keyRead = key;
    return StoredBasePoint{StoredBasePoint::Status::Read, {3900, 200}};
  });
  ASSERT_TRUE(std::holds_alternative<AnchoraStart>(result));
  const auto& s = std::get<AnchoraStart>(result);
  EXPECT_EQ(s.run.handle, 101);
  EXPECT_EQ(s.run.savedReportMode, 1);
  EXPECT_EQ(s.run.displayIndex, 1);
  EXPECT_EQ(s.base.x, 3900);
  // The underscore of the device name becomes a level of the key: RS232_DEVICE1 is looked up under
  // RS232\DEVICE1.
  EXPECT_EQ(keyRead, "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\DEVICE1");
  EXPECT_EQ(lib.calls(),
            (Strings{"GetExistControllers()", "GetControllerName(1,30)", "GetControllerName(2,30)",
                     "OpenController(RS232_DEVICE1)", "SetCalibrationPoint(101,0)", "GetDisplayNumber(101)",
                     "GetExistDisplays()", "GetReportMode(101)", "SetReportMode(101,2)"}));
}

// Unlike a key without the value, which ends with -2, a key that cannot be opened lets the tool
// start, with the targets computed from 0,0.
TEST(AnchoraStart, AKeyThatCannotBeOpenedLeavesTheBasePointAtZero) {
  FakeLibrary lib;
  const auto result = startAnchora(lib, "RS232_DEVICE0", [](const std::string&) { return StoredBasePoint{}; });
  ASSERT_TRUE(std::holds_alternative<AnchoraStart>(result));
  EXPECT_EQ(std::get<AnchoraStart>(result).base.x, 0);
  EXPECT_EQ(std::get<AnchoraStart>(result).base.y, 0);
}

// Here -1 stands both for a bad command line and for no controller at all, while a well-formed
// name that is not present gives -3.
TEST(LinearStart, ExitCodes) {
  struct Case {
    const char* what;
    std::string line;
    std::function<void(FakeLibrary&)> setUp;
    int code;
  };
  // A reply of 0 accepts "CR", a 1 refuses it. The literal is in two pieces because a hex escape
  // takes in every hex digit that follows: "\x010" would be one character.
  const auto accepting = [](FakeLibrary& l) {
    l.replies = {
        "\x01"
        "0\r"};
  };
  for (const Case& c : {
           Case{"no controller", "-5 RS232_DEVICE0", [](FakeLibrary& l) { l.setControllers({}); }, -1},
           Case{"no count", "RS232_DEVICE0", accepting, -1},
           Case{"no name", "-5", accepting, -1},
           Case{"other name", "-5 RS232_DEVICE1", accepting, -3},
           Case{"cannot open", "-5 RS232_DEVICE0", [](FakeLibrary& l) { l.openFails = true; }, -4},
           Case{"display number 254", "-9 RS232_DEVICE0", [](FakeLibrary& l) { l.displayNumberAnswer = 254; }, -5},
           Case{"CR never accepted", "-9 RS232_DEVICE0",
                [](FakeLibrary& l) {
                  // One refusal for each of the ten tries.
                  l.replies.assign(10,
                                   "\x01"
                                   "1\r");
                },
                -20},
       }) {
    FakeLibrary lib;
    c.setUp(lib);
    tpx::testing::ManualClock clock;
    const auto result = startLinear(lib, c.line, clock);
    ASSERT_TRUE(std::holds_alternative<int>(result)) << c.what;
    EXPECT_EQ(std::get<int>(result), c.code) << c.what;
  }
}

// No replies are set, so silence is treated like a refusal. Giving up must also undo the start:
// SetCalPoint with zeros ends the measurement begun with 60 and 9, and closing the controller
// comes last.
TEST(LinearStart, ACalibrationModeNeverAcceptedTriesTenTimesAndClosesTheController) {
  FakeLibrary lib;
  tpx::testing::ManualClock clock;
  EXPECT_EQ(std::get<int>(startLinear(lib, "-9 RS232_DEVICE0", clock)), -20);
  EXPECT_EQ(lib.callsOf("WriteBuffer(100,CR)").size(), 10u);
  EXPECT_EQ(lib.callsOf("ReadBuffer(100,8)").size(), 10u);
  EXPECT_EQ(lib.calls().back(), "CloseController(100)");
  EXPECT_EQ(lib.callsOf("SetCalPoint"), (Strings{"SetCalPoint(100,0,60,9)", "SetCalPoint(100,0,0,0)"}));
  // The plain mapping of the base point was saved before, and stays.
  EXPECT_EQ(lib.callsOf("SaveCalibrationData"), Strings{"SaveCalibrationData(100,128,128,3968,3968,3968,128)"});
  // "Z" waits 50 ms; each "CR" 200 ms: bounded.
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(50 + 10 * 200));
}

// The replies are silence, a refusal and an acceptance, which makes three "CR" writes.
TEST(LinearStart, CallsInOrderWithCrAcceptedOnTheThirdTry) {
  FakeLibrary lib;
  lib.replies = {"",
                 "\x01"
                 "1\r",
                 "\x01"
                 "0\r"};
  tpx::testing::ManualClock clock;
  const auto result = startLinear(lib, "-5 RS232_DEVICE0", clock);
  ASSERT_TRUE(std::holds_alternative<LinearStart>(result));
  EXPECT_EQ(std::get<LinearStart>(result).pointCount, 5);
  const Strings expected = {"GetExistControllers()",   "GetExistControllers()",
                            "GetControllerName(1,25)", "OpenController(RS232_DEVICE0)",
                            "GetBasePoint(100)",       "SaveCalibrationData(100,128,128,3968,3968,3968,128)",
                            "SetCalPoint(100,0,60,5)", "GetDisplayNumber(100)",
                            "GetExistDisplays()",      "WriteBuffer(100,Z)"};
  const Strings calls = lib.calls();
  // Only the beginning is compared call by call; the "CR" exchange after it is checked by its
  // count.
  EXPECT_EQ(Strings(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(lib.callsOf("WriteBuffer(100,CR)").size(), 3u);
  // The report mode is read and changed last, once "CR" has been accepted.
  EXPECT_EQ(calls[calls.size() - 2], "GetReportMode(100)");
  EXPECT_EQ(calls.back(), "SetReportMode(100,2)");
}

// Without a base point there is no plain mapping to save, but the start goes on and succeeds.
TEST(LinearStart, NoBasePointNoReset) {
  FakeLibrary lib;
  lib.basePointAnswer = false;
  lib.replies = {
      "\x01"
      "0\r"};
  tpx::testing::ManualClock clock;
  ASSERT_TRUE(std::holds_alternative<LinearStart>(startLinear(lib, "-9 RS232_DEVICE0", clock)));
  EXPECT_TRUE(lib.callsOf("SaveCalibrationData").empty());
}

}  // namespace
}  // namespace tpx::tools
