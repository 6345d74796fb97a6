// Command exchanges against a scripted controller behind the fixture device, in virtual
// time: the frames sent, the replies judged, the attempts made and the waits they cost.
#include <map>

#include "library_fixture.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::api::testing {
namespace {

using namespace std::chrono_literals;
using protocol::TouchFunction;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<std::string>;

// A controller with parameters: "GP" answers the value, "SP" stores it, the rest are
// acknowledged, "Z" gets no reply. `before` stands in front of every reply (touch reports).
struct ModelController {
  // Each value is four hex digits holding two separate bytes; the tests change one and check that
  // the other stays.
  std::map<std::string, std::string> parameters{
      {"02", "7D00"}, {"99", "0A05"}, {"9B", "12AB"}, {"9C", "0200"}, {"9D", "0008"}};
  std::string before;
  Bytes operator()(const std::string& text) {
    if (text == "Z") return {};
    // Looking up an unknown parameter adds it with an empty value, so the reply is then just 0x01
    // and the carriage return.
    if (text.starts_with("GP") && text.size() == 4) return bytesOf(before + "\x01" + parameters[text.substr(2)] + "\r");
    // For "SP991E05" the key is "99" and the new value "1E05"; control then falls through to the
    // acknowledgement below.
    if (text.starts_with("SP") && text.size() == 8) parameters[text.substr(2, 2)] = text.substr(4);
    return bytesOf(before +
                   "\x01"
                   "0\r");
  }
};

class ExchangeTest : public LibraryTest {
 protected:
  // The model is passed by reference, so a test can change its parameters between calls and read
  // back what the library stored.
  void SetUp() override {
    h = openSerial(0);
    ASSERT_EQ(h, 100);
    serial.setController(std::ref(model));
  }
  int32_t h = -1;
  ModelController model;
};

TEST_F(ExchangeTest, SetKeepsTheOtherByteThenResets) {
  EXPECT_EQ(lib.setParameterByte(h, kMeasureTime, 0x1E), 1);
  // The value read was 0A05. Measure time is its high byte, so 0x1E replaces 0A and 05 is written
  // back unchanged.
  EXPECT_EQ(serial.frames(), (Frames{"Z", "GP99", "SP991E05", "R"}));
  // 30 ms after "Z", then 50 ms for each of the three frames that expect a reply.
  EXPECT_EQ(slept(), 30ms + 3 * 50ms);
  serial.clear();
  EXPECT_EQ(lib.setParameterByte(h, kOutfocus, 200), 1);
  // Here the low byte changes: 200 is C8, and the 12 of 12AB stays.
  EXPECT_EQ(serial.frames(), (Frames{"Z", "GP9B", "SP9B12C8", "R"}));
  // The exact bytes of one "SP" request: device byte, then the frame.
  const auto writes = serial.requestsOf(TouchFunction::kWriteBuffer);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[2].input, (Bytes{0, 0x01, 0x53, 0x50, 0x39, 0x42, 0x31, 0x32, 0x43, 0x38, 0x0D}));
  // Every attempt starts with a flush, and reads what ReadLength found.
  const auto reads = serial.requestsOf(TouchFunction::kReadBuffer);
  // Four writes but three reads, since "Z" has no reply. A parameter reply is 0x01, four digits
  // and a carriage return, six bytes; an acknowledgement has one digit, three bytes.
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].outLength, 6u);
  EXPECT_EQ(reads[1].outLength, 3u);
}

TEST_F(ExchangeTest, GetsReadTheirByteAndAnXEndsTheNumber) {
  struct Case {
    const char* value;
    ParameterByte which;
    int32_t result;
  };
  // The high and the low pair of digits are parsed apart, and parsing stops at the first character
  // that is no hex digit. In 7Fx1 the high pair gives 0x7F, while the low pair starts with the x
  // and gives 0. Lower-case digits count too.
  for (const Case& c : {Case{"0A05", kInfocus, 5}, Case{"0A05", kMeasureTime, 10}, Case{"7Fx1", kMeasureTime, 0x7F},
                        Case{"7Fx1", kInfocus, 0}, Case{"00ff", kMeasureDelay, 255}, Case{"12AB", kOutfocus, 0xAB}}) {
    model.parameters[c.which.parameter] = c.value;
    EXPECT_EQ(lib.getParameterByte(h, c.which), c.result) << c.value << " " << c.which.parameter;
  }
  model.parameters["9C"] = "0300";
  // Sensitivity is the high byte of its parameter: 0300 reads as 3.
  EXPECT_EQ(lib.getTouchSensitivity(h), 3);
}

TEST_F(ExchangeTest, TouchReportsBeforeAReplyDoNotSpoilIt) {
  // These five bytes stand before every reply, acknowledgements included, so the library has to
  // find the reply behind them in each exchange.
  model.before = "\xC0\x10\x20\x30\x40";
  EXPECT_EQ(lib.setParameterByte(h, kInfocus, 7), 1);
  EXPECT_EQ(model.parameters["99"], "0A07");
  EXPECT_EQ(lib.getParameterByte(h, kInfocus), 7);
  EXPECT_EQ(lib.setReportMode(h, 1), 0);  // the driver (fixture) does not take the mode: 0
  serial.answer(TouchFunction::kSetReportMode, {1});
  EXPECT_EQ(lib.setReportMode(h, 3), 1);
  EXPECT_EQ(serial.requestsOf(TouchFunction::kSetReportMode).back().input, (Bytes{0, 3}));
}

TEST_F(ExchangeTest, RightClickTimeInEightMillisecondUnits) {
  EXPECT_EQ(lib.setRightClickTime(h, 1000), 1);
  // 1000 / 8 = 125 = 0x7D goes into the high byte. This parameter ends with "PL", where the
  // parameter bytes above end with "R".
  EXPECT_EQ(serial.frames(), (Frames{"Z", "GP02", "SP027D00", "PL"}));
  EXPECT_EQ(serial.requests().back().code, protocol::touchCode(TouchFunction::kFlushReadBuffer));  // after "PL"
  EXPECT_EQ(lib.getRightClickTime(h), 1000);
  model.parameters["02"] = "0011";
  // 1001 / 8 is rounded down to 125, so it stores the same 7D as 1000, and the low byte 11 is
  // kept.
  EXPECT_EQ(lib.setRightClickTime(h, 1001), 1);
  EXPECT_EQ(model.parameters["02"], "7D11");
  // The largest time accepted: 1272 / 8 = 159 = 0x9F.
  EXPECT_EQ(lib.setRightClickTime(h, 1272), 1);
  EXPECT_EQ(model.parameters["02"], "9F11");
  serial.clear();
  // 1273 would also round down to 159 but is refused, so the limit applies to the milliseconds and
  // not to the units.
  for (int32_t bad : {300, 399, 1273, -1}) EXPECT_EQ(lib.setRightClickTime(h, bad), 0) << bad;
  EXPECT_TRUE(serial.requests().empty());
}

TEST_F(ExchangeTest, SensitivityWritesTheHighByteAndChecksTheReset) {
  // The value is checked before the wake-up, so not even "Z" goes out.
  EXPECT_EQ(lib.setTouchSensitivity(h, 5), 0);
  EXPECT_TRUE(serial.requests().empty());
  EXPECT_EQ(lib.setTouchSensitivity(h, 3), 1);
  EXPECT_EQ(serial.frames(), (Frames{"Z", "GP9C", "SP9C0300", "R"}));
  EXPECT_EQ(lib.getTouchSensitivity(h), 3);
}

TEST_F(ExchangeTest, ValuesBeyondTwoDigitsAreRefusedUnsent) {
  // 255, or FF, is the most that two hex digits hold; 256 would need a third and spoil the
  // four-digit frame.
  for (int32_t bad : {256, -1, 1000}) EXPECT_EQ(lib.setParameterByte(h, kMeasureTime, bad), 0) << bad;
  EXPECT_TRUE(serial.requests().empty());
}

TEST_F(ExchangeTest, TheComPortOperationsTellTheControllerAroundTheDriver) {
  serial.answer(TouchFunction::kSetReportMode, {1});
  serial.answer(TouchFunction::kGetReportMode, {3});
  serial.answer(TouchFunction::kReopenComPort, {1});
  // Closing answers with no byte, so its success rests on the status given here.
  serial.answer(TouchFunction::kCloseComPort, {}, status::kSuccess);
  EXPECT_EQ(lib.closeComPort(h), 1);
  EXPECT_EQ(lib.reopenComPort(h), 1);
  EXPECT_EQ(serial.frames(), (Frames{"MI", "Z", "MP"}));
  // The four requests that carry the frames and replies are left out, which leaves the port and
  // mode calls in the order the driver saw them.
  std::vector<uint32_t> functions;
  for (const auto& r : serial.requests())
    if (r.code != protocol::touchCode(TouchFunction::kWriteBuffer) &&
        r.code != protocol::touchCode(TouchFunction::kFlushReadBuffer) &&
        r.code != protocol::touchCode(TouchFunction::kReadLength) &&
        r.code != protocol::touchCode(TouchFunction::kReadBuffer))
      functions.push_back(*protocol::touchFunction(r.code));
  // "MI" before the port closes; the mode again once it is open, where the controller hears it.
  EXPECT_EQ(functions, (std::vector<uint32_t>{TouchFunction::kCloseComPort, TouchFunction::kReopenComPort,
                                              TouchFunction::kGetReportMode, TouchFunction::kSetReportMode}));
  // "MI" is read as exactly three bytes, without asking how many wait.
  const auto reads = serial.requestsOf(TouchFunction::kReadBuffer);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].outLength, 3u);
}

// A controller that never answers: each operation makes its attempts, waits its waits, and
// gives its failure value; the driver is not told.
TEST(ExchangeAttemptsTest, SilentControllerCostsEachFormItsAttempts) {
  struct Case {
    const char* what;
    std::function<int32_t(Library&, int32_t)> call;
    int32_t failure;
    Frames frames;
    std::chrono::milliseconds waits;
    size_t reads = 0;  // "MI" is read for its three bytes whatever waits
  };
  const Frames gp99(4, "GP99"), gp02(3, "GP02"), gp9c4(4, "GP9C"), gp9c3(3, "GP9C"), ms(4, "MS"), mi(3, "MI");
  // Takes the list by value, so adding "Z" in front does not alter the shared lists above.
  auto with = [](std::string first, Frames rest) {
    rest.insert(rest.begin(), std::move(first));
    return rest;
  };
  // Each operation pays 30 ms for "Z" and 50 ms per attempt: four attempts cost 230 ms, three cost
  // 180 ms. Reading the sensitivity tries four times, setting it only three. Closing the port
  // sends no "Z" and so costs 150 ms. A failed set never gets past its first read, so no "SP"
  // appears.
  const std::vector<Case> cases = {
      {"measure time", [](Library& l, int32_t h) { return l.getParameterByte(h, kMeasureTime); }, 0, with("Z", gp99),
       30ms + 4 * 50ms},
      {"set measure time", [](Library& l, int32_t h) { return l.setParameterByte(h, kMeasureTime, 1); }, 0,
       with("Z", gp99), 30ms + 4 * 50ms},
      {"sensitivity", [](Library& l, int32_t h) { return l.getTouchSensitivity(h); }, 255, with("Z", gp9c4),
       30ms + 4 * 50ms},
      {"set sensitivity", [](Library& l, int32_t h) { return l.setTouchSensitivity(h, 2); }, 0, with("Z", gp9c3),
       30ms + 3 * 50ms},
      {"right-click time", [](Library& l, int32_t h) { return l.getRightClickTime(h); }, 0, with("Z", gp02),
       30ms + 3 * 50ms},
      {"report mode", [](Library& l, int32_t h) { return l.setReportMode(h, 2); }, 0, with("Z", ms), 30ms + 4 * 50ms},
      {"close port", [](Library& l, int32_t h) { return l.closeComPort(h); }, 0, mi, 3 * 50ms, 3},
  };
  for (const Case& c : cases) {
    tpx::testing::Sandbox sandbox;
    tpx::testing::ManualClock clock;
    RecordingDesktop desktop;
    FixtureDevice serial("TpxRs232D");
    // The library is declared after the clock and desktop it is given, so it is destroyed before
    // them.
    Library lib(clock, desktop);
    reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    // The controller must be in the store before getExistControllers looks for it, and the handle
    // is opened only after that.
    ASSERT_EQ(reg::setDword(registry, protocol::kTpxRootKey, protocol::controllerListValue(0), 1),
              reg::Result::Success);
    lib.getExistControllers();
    const int32_t h = lib.openController("RS232_DEVICE0");
    EXPECT_EQ(c.call(lib, h), c.failure) << c.what;
    EXPECT_EQ(serial.frames(), c.frames) << c.what;
    EXPECT_EQ(clock.slept(), c.waits) << c.what;
    EXPECT_EQ(serial.requestsOf(TouchFunction::kReadBuffer).size(), c.reads) << c.what;
    for (auto f : {TouchFunction::kSetReportMode, TouchFunction::kCloseComPort})
      EXPECT_TRUE(serial.requestsOf(f).empty()) << c.what;
  }
}

TEST_F(ExchangeTest, AnOverflowingReplyIsFlushedNotRead) {
  // 300 bytes exceed what either form will take in one read, so the two can be told apart by how
  // they treat the excess.
  serial.setController([](const std::string& text) { return text == "Z" ? Bytes{} : Bytes(300, 'x'); });
  EXPECT_EQ(lib.getParameterByte(h, kMeasureTime), 0);
  EXPECT_TRUE(serial.requestsOf(TouchFunction::kReadBuffer).empty());
  // Four attempts with two flushes each; no read takes place in between.
  EXPECT_EQ(serial.requestsOf(TouchFunction::kFlushReadBuffer).size(), 8u);  // before and after each attempt
  // The three-attempt form reads at most 128 bytes of it instead.
  serial.clear();
  EXPECT_EQ(lib.getRightClickTime(h), 0);
  const auto reads = serial.requestsOf(TouchFunction::kReadBuffer);
  ASSERT_EQ(reads.size(), 3u);
  for (const auto& r : reads) EXPECT_EQ(r.outLength, 128u);
}

TEST_F(ExchangeTest, AHandleOfNeitherRangeWaitsOutItsAttemptsUnsent) {
  EXPECT_EQ(lib.setReportMode(300, 2), 0);
  EXPECT_EQ(lib.getTouchSensitivity(300), 255);
  EXPECT_TRUE(serial.requests().empty());
  // Two calls at 230 ms each: the invalid handle costs the same time and gives the same failure
  // values, 0 and 255, as a silent controller.
  EXPECT_EQ(slept(), 2 * (30ms + 4 * 50ms));
}

}  // namespace
}  // namespace tpx::api::testing
