// The legacy build's requests byte for byte: through the virtual device without a device
// byte, through HID feature reports to the USB controller, and every operation whose
// frames, waits or judging differ from the NT build's.
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "legacy_fixture.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/events/event.h"
#include "tpx/protocol/legacy_drivers.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::legacy::testing {
namespace {

namespace fs = std::filesystem;
using protocol::TouchFunction;

// The controller's acknowledgement: SOH, the digit 0, CR. Some operations below compare it whole,
// so a reply with the right digit but a wrong first byte is refused.
const std::vector<uint8_t> kAck = {1, '0', 13};

// A parameter value's reply: SOH, four digits, CR.
std::vector<uint8_t> value(std::string_view digits) { return bytesOf("\x01" + std::string(digits) + "\r"); }

class LegacyRequestsTest : public LegacyTest {};

// Each call must produce one request whose input holds the arguments alone, with no byte that
// names a device. The result is the answer's byte where there is one to give.
TEST_F(LegacyRequestsTest, SerialRequestsGoToTheVirtualDeviceWithoutADeviceByte) {
  const int32_t h = openSerial();
  ASSERT_NE(h, kNoHandle);
  struct Case {
    const char* what;
    TouchFunction function;
    std::vector<uint8_t> answer;
    std::function<int32_t()> call;
    std::vector<uint8_t> input;
    int32_t result;
  };
  // The cases include the conversions and empty answers: EnableRightClick turns 2 into 0,
  // GetReportMode returns 0 when its byte is missing, and WriteBuffer succeeds without an answer
  // byte. ChangeCOMPort drops both arguments and returns the driver's byte, here 7.
  const std::vector<Case> cases = {
      {"DisableTouchReport", TouchFunction::kDisableReport, {1}, [&] { return lib.disableTouchReport(h, 1); }, {1}, 1},
      {"GetReportMode without its byte",
       TouchFunction::kGetReportMode,
       {},
       [&] { return lib.getReportMode(h); },
       {},
       0},
      {"GetReportMode", TouchFunction::kGetReportMode, {3}, [&] { return lib.getReportMode(h); }, {}, 3},
      {"GetReportStatus gives the byte",
       TouchFunction::kGetReportStatus,
       {2},
       [&] { return lib.getReportStatus(h); },
       {},
       2},
      {"EnableRightClick 2 sends 0",
       TouchFunction::kEnableRightClick,
       {1},
       [&] { return lib.enableRightClick(h, 2); },
       {0},
       1},
      {"EnableRightClick 1 sends 1",
       TouchFunction::kEnableRightClick,
       {1},
       [&] { return lib.enableRightClick(h, 1); },
       {1},
       1},
      {"ChangeCOMPort sends neither port nor speed",
       TouchFunction::kChangeComPort,
       {7},
       [&] { return lib.changeComPort(h, 5, 9600); },
       {},
       7},
      {"CurrentProtocalMode", TouchFunction::kGetProtocolMode, {2}, [&] { return lib.currentProtocolMode(h); }, {}, 2},
      {"_SetMouseMode@8", TouchFunction::kSetReportMode, {1}, [&] { return lib.setMouseMode(h, 2); }, {2}, 1},
      {"_SetMouseMode@8 refused", TouchFunction::kSetReportMode, {0}, [&] { return lib.setMouseMode(h, 2); }, {2}, 0},
      {"WriteBuffer of no bytes is sent",
       TouchFunction::kWriteBuffer,
       {},
       [&] { return lib.writeBuffer(h, nullptr, 0); },
       {},
       1},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the count of one request below belongs to this call.
    vxd.clear();
    vxd.answer(c.function, c.answer);
    EXPECT_EQ(c.call(), c.result) << c.what;
    const auto sent = vxd.requests();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].code, protocol::touchCode(c.function)) << c.what;
    EXPECT_EQ(sent[0].input, c.input) << c.what;
  }
  EXPECT_TRUE(vxd.frames().empty());  // _SetMouseMode@8 tells the controller nothing
}

TEST_F(LegacyRequestsTest, SetReportModeSendsMpWithoutWakeUpAndWantsTheWholeAcknowledgement) {
  const int32_t h = openSerial();
  vxd.answer(TouchFunction::kSetReportMode, {1});
  struct Case {
    std::vector<uint8_t> reply;
    int32_t result;
    size_t frames;
  };
  // A good acknowledgement ends the exchange after one frame. One that starts with 'x' is refused
  // and tried four times. A stray 0x55 before a good one is skipped, so it still succeeds at once.
  for (const Case& c : {Case{kAck, 1, 1}, Case{{'x', '0', 13}, 0, 4}, Case{{0x55, 1, '0', 13}, 1, 1}}) {
    vxd.clear();
    // The clock adds up across cases, so the wait is measured as a difference.
    const auto before = slept();
    vxd.setController([&](const std::string&) { return c.reply; });
    EXPECT_EQ(lib.setReportMode(h, 3), c.result);
    EXPECT_EQ(vxd.frames(), std::vector<std::string>(c.frames, "MP"));
    // Each try waits 200 ms: 200 for one frame, 800 for four.
    EXPECT_EQ(slept() - before, std::chrono::milliseconds(200) * static_cast<int>(c.frames));
    // The driver is told the new mode after the controller has acknowledged it, and not at all
    // when the controller refuses. The two sides thus do not end up in different modes.
    EXPECT_EQ(vxd.requestsOf(TouchFunction::kSetReportMode).size(), c.result == 1 ? 1u : 0u);
  }
  vxd.clear();
  vxd.setController([](const std::string&) { return kAck; });
  EXPECT_EQ(lib.setReportMode(h, 2), 1);
  // Mode 3 is sent as "MP" and mode 2 as "MS", while the driver gets the mode number itself.
  EXPECT_EQ(vxd.frames(), std::vector<std::string>{"MS"});
  EXPECT_EQ(vxd.requestsOf(TouchFunction::kSetReportMode).at(0).input, std::vector<uint8_t>{2});
}

TEST_F(LegacyRequestsTest, ParameterOperationsWaitPerParameterAndNeverWakeTheController) {
  const int32_t h = openSerial();
  // One parameter holds two values, one per byte. From "12AB" the measure time is the high byte
  // 0x12 and the infocus the low byte 0xAB.
  vxd.setController([](const std::string& text) {
    if (text == "GP99") return value("12AB");
    if (text == "GP9D") return value("0CD4");
    if (text == "GP02") return value("3207");
    return kAck;
  });
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t result;
    std::vector<std::string> frames;
    int waitMs;
  };
  // Setting one byte reads the word first to keep the other half: 0CD4 with 0x40 in the low byte
  // goes back as 0C40, followed by "R". Right-click time is held in units of 8 ms: 0x32 is 50, so
  // 400 ms, and 2000 ms becomes 250, or FA, with 07 kept. 2048 would need 256, which does not fit
  // a byte, so nothing is sent.
  const std::vector<Case> cases = {
      {"GetMeasureTime", [&] { return lib.getParameterByte(h, kMeasureTime); }, 0x12, {"GP99"}, 200},
      {"GetInfocus", [&] { return lib.getParameterByte(h, kInfocus); }, 0xAB, {"GP99"}, 200},
      {"SetMeasureDelay",
       [&] { return lib.setParameterByte(h, kMeasureDelay, 0x40); },
       1,
       {"GP9D", "SP9D0C40", "R"},
       600},
      {"GetRightClickTime", [&] { return lib.getRightClickTime(h); }, 0x32 * 8, {"GP02"}, 100},
      {"SetRightClickTime outside 400 to 1272",
       [&] { return lib.setRightClickTime(h, 2000); },
       1,
       {"GP02", "SP02FA07", "PL"},
       300},
      {"SetRightClickTime beyond the byte", [&] { return lib.setRightClickTime(h, 2048); }, 0, {}, 0},
  };
  for (const auto& c : cases) {
    vxd.clear();
    const auto before = slept();
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(vxd.frames(), c.frames) << c.what;
    // The wait is charged per frame: three frames at 200 ms make 600, three at 100 ms make 300.
    EXPECT_EQ(slept() - before, std::chrono::milliseconds(c.waitMs)) << c.what;
  }
}

TEST_F(LegacyRequestsTest, OutfocusIsJudgedOnTheWholeAcknowledgement) {
  const int32_t h = openSerial();
  vxd.setController([](const std::string& text) {
    // The read succeeds so that the write is reached. Its reply has the right digit and CR but 'x'
    // for SOH, which a check of the digit alone would accept.
    return text == "GP9B" ? value("0010") : std::vector<uint8_t>{'x', '0', 13};
  });
  EXPECT_EQ(lib.setParameterByte(h, kOutfocus, 5), 0);
  EXPECT_EQ(vxd.frames().size(), 5u);  // "GP9B", then four tries of "SP9B0005"
}

TEST_F(LegacyRequestsTest, StoreCalibrationDataWritesTheGridWithFiftyMillisecondWaits) {
  const int32_t h = openSerial();
  vxd.setController([](const std::string&) { return kAck; });
  EXPECT_EQ(lib.storeCalibrationData(h), 1);
  const auto frames = vxd.frames();
  // Eighteen frames come before the closing "PL", the first of them for parameter 10. Nineteen
  // waits of 50 ms make 950 ms in total, so no frame is repeated and no other wait is added.
  ASSERT_EQ(frames.size(), 19u);
  EXPECT_EQ(frames.front().substr(0, 4), "SP10");
  EXPECT_EQ(frames.back(), "PL");
  EXPECT_EQ(slept(), std::chrono::milliseconds(50 * 19));
}

TEST_F(LegacyRequestsTest, TouchSensitivityReadsExactlySixBytesAndTakesAnyLevel) {
  const int32_t h = openSerial();
  // Captured by reference below, so changing it later changes what the controller replies.
  std::vector<uint8_t> gp = value("0312");
  vxd.setController([&](const std::string& text) { return text == "GP9C" ? gp : kAck; });
  // The level is the high byte of "0312"; the low byte 12 must survive a later write.
  EXPECT_EQ(lib.getTouchSensitivity(h), 3);
  EXPECT_EQ(slept(), std::chrono::milliseconds(200));
  EXPECT_EQ(lib.setTouchSensitivity(h, 9), 1);
  // The first read belongs to the get and the second to the set, which reads the word again before
  // writing. Level 9 goes out as it is, with the low byte 12 kept.
  EXPECT_EQ(vxd.frames(), (std::vector<std::string>{"GP9C", "GP9C", "SP9C0912", "R"}));
  // A report byte before the value moves it out of the six bytes read.
  gp.insert(gp.begin(), 0x55);
  vxd.clear();
  // With seven bytes waiting, the six read end before the CR. All four tries fail and 255 reports
  // it, unlike SetReportMode, which skips a stray leading byte.
  EXPECT_EQ(lib.getTouchSensitivity(h), 255);
  EXPECT_EQ(vxd.frames().size(), 4u);
}

TEST_F(LegacyRequestsTest, SaveCalibrationDataPacksEachPointIntoOneWord) {
  const int32_t h = openSerial();
  vxd.answer(TouchFunction::kSaveCalibrationData, {1});
  const std::array<int32_t, 6> record{3968, 128, 2048, 3968, 128, 2048};
  // Six values of four bytes need 24 bytes. A size of 23 is refused before a request is made.
  EXPECT_EQ(lib.saveCalibrationData(h, record.data(), 23), 0);
  EXPECT_TRUE(vxd.requests().empty());
  EXPECT_EQ(lib.saveCalibrationData(h, record.data(), 24), 1);
  const auto sent = vxd.requestsOf(TouchFunction::kSaveCalibrationData);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].input.size(), 12u);
  // The first value of a point goes into the high half and the second into the low half: 3968 is
  // 0xF80 and 128 is 0x80, giving 0x0F800080. Six values of four bytes thus shrink to three words,
  // 12 bytes.
  EXPECT_EQ(protocol::readU32(sent[0].input, 0), 0x0F800080u);
  EXPECT_EQ(protocol::readU32(sent[0].input, 4), 0x08000F80u);
  EXPECT_EQ(protocol::readU32(sent[0].input, 8), 0x00800800u);
  // Room for one answer byte is offered, which carries the result.
  EXPECT_EQ(sent[0].outLength, 1u);
}

TEST_F(LegacyRequestsTest, SetCalPointSendsCountThenIndexAndBasePointNeedsOnlyOneByte) {
  const int32_t h = openSerial();
  vxd.answer(TouchFunction::kSetCalPoint, {});
  // An empty answer is enough for success here. The arguments are index 2 and count 9, and they go
  // out in the opposite order.
  EXPECT_EQ(lib.setCalPoint(h, 2, 9), 1);
  EXPECT_EQ(vxd.requestsOf(TouchFunction::kSetCalPoint).at(0).input, (std::vector<uint8_t>{9, 2}));
  // The library keeps the point count in its own calibration state as well as sending it.
  EXPECT_EQ(lib.calibrationState().pointCount, 9);
  vxd.answer(TouchFunction::kSetBasePoint, {0});
  const std::array<int32_t, 2> bp{100, 200};
  // The answer byte is 0 and the call still succeeds: its presence is judged, not its value.
  EXPECT_EQ(lib.setBasePoint(h, bp.data(), 8), 1);
  // A failed base point read clears the pair.
  std::array<int32_t, 2> pair{7, 7};
  // Three bytes are too few for a status byte and two four-byte values.
  vxd.answer(TouchFunction::kGetBasePoint, {1, 2, 3});
  EXPECT_EQ(lib.getBasePoint(h, pair.data(), 8), 0);
  EXPECT_EQ(pair, (std::array<int32_t, 2>{0, 0}));
}

TEST_F(LegacyRequestsTest, ThreePointCaptureWorksOnTheBuildsOwnHandles) {
  const int32_t h = openSerial();
  vxd.answer(TouchFunction::kSetCalibrationPoint, {1});
  EXPECT_EQ(lib.setCalibrationPoint(h, 1), 1);
  EXPECT_EQ(vxd.requestsOf(TouchFunction::kSetCalibrationPoint).at(0).input, std::vector<uint8_t>{1});
  // The answer is laid out as a status byte, then two little-endian words, the pair the caller
  // receives.
  std::vector<uint8_t> captured{1};
  protocol::appendU32(captured, 1500);
  protocol::appendU32(captured, 2500);
  vxd.answer(TouchFunction::kGetCalPoint, captured);
  std::array<int32_t, 2> point{};
  lib.calCurrentPointReady(h, point.data());
  EXPECT_EQ(point, (std::array<int32_t, 2>{1500, 2500}));
  // A handle no open gave reaches nothing and leaves the capture alone.
  EXPECT_EQ(lib.setCalibrationPoint(h + 100, 2), 0);
  // The index is still 1 from the accepted call, not the 2 of the refused one.
  EXPECT_EQ(lib.calibrationState().pointIndex, 1);
}

TEST_F(LegacyRequestsTest, DriverPortAndVersionAreCopiedWithoutATerminator) {
  const int32_t h = openSerial();
  vxd.answer(TouchFunction::kGetComPort, {3});
  char port[8];
  // Filled with 'x' so that a terminator written past the text would show.
  std::memset(port, 'x', sizeof port);
  EXPECT_EQ(lib.getDriverPort(h, port, 3), 0);
  // "COM3" needs exactly four bytes, with no room asked for a zero. The fifth byte must still be
  // 'x'.
  EXPECT_EQ(lib.getDriverPort(h, port, 4), 1);
  EXPECT_EQ(std::string(port, 5), "COM3x");

  // The folder has to exist before objcopy writes the driver file beneath it.
  fs::create_directories(sandbox.path("system/system"));
  std::ofstream(sandbox.path("record"), std::ios::binary).write("\x04\x00\x0A\x00\x22\x00\x01\x00", 8);
  const auto r =
      tpx::testing::runProgram("/usr/bin/objcopy", {"--add-section", ".tpxver=" + sandbox.path("record"), "/bin/true",
                                                    sandbox.path("system/") + protocol::kLegacySerialDriverFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char version[16];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(lib.getDriverVersion(h, version, 8), 0);
  // The text is nine characters long, so 8 is refused and 9 is enough without a terminator.
  EXPECT_EQ(lib.getDriverVersion(h, version, 9), 1);
  EXPECT_EQ(std::string(version, 10), "4.10.34.1x");
  EXPECT_EQ(lib.getDriverVersion(h + 100, version, 16), 0);
}

TEST_F(LegacyRequestsTest, MultiMonitorOperationsDoNothing) {
  const int32_t h = openSerial();
  desktop.screens = std::vector<display::DisplayInfo>{{"\\\\.\\DISPLAY1", {0, 0, 800, 600}, true}};
  // Drops what opening the handle may have sent, so the checks at the end see these calls alone.
  vxd.clear();
  EXPECT_EQ(lib.getExistDisplays(), 1);
  EXPECT_EQ(lib.queryMultiMonitorSetOK(), 1);
  EXPECT_EQ(lib.queryDisplayBeTouched(), 0);
  EXPECT_EQ(lib.askToSetMultiMonitor(1, 2), 0);
  EXPECT_EQ(lib.askToSetDisplayNumber(1), 0);
  EXPECT_EQ(lib.getDisplayNumber(h), 0);
  EXPECT_EQ(lib.getMultiMonitorLayout(h), 0);
  EXPECT_TRUE(vxd.requests().empty());
  EXPECT_TRUE(vxd.frames().empty());
}

TEST_F(LegacyRequestsTest, ManualRightClickReachesTheVirtualDeviceAndTheUsbController) {
  list({"RS232_DEVICE0"});
  // No listing or open comes first: the call finds and opens both controllers itself. The argument
  // 5 is reduced to 1 before it is sent.
  EXPECT_EQ(lib.setManualRightClick(5), 1);
  const auto serial = vxd.requestsOf(TouchFunction::kSetManualRightClick);
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial[0].input, std::vector<uint8_t>{1});
  const auto viaHid = usb->requestsOf(TouchFunction::kSetManualRightClick);
  ASSERT_EQ(viaHid.size(), 1u);
  EXPECT_EQ(viaHid[0].input(), std::vector<uint8_t>{1});

  Event event(true, false);
  EXPECT_EQ(lib.setManualRightEvent(event.handle()), 1);
  const auto serialEvent = vxd.requestsOf(TouchFunction::kSetManualRightEvent);
  ASSERT_EQ(serialEvent.size(), 1u);
  EXPECT_TRUE(serialEvent[0].hadFd);
  // The event goes two ways at once: its number as the request's four input bytes, and the
  // descriptor itself alongside, as hadFd shows.
  EXPECT_EQ(protocol::readU32(serialEvent[0].input, 0), static_cast<uint32_t>(event.handle()));
  const auto hidEvent = usb->requestsOf(TouchFunction::kSetManualRightEvent);
  ASSERT_EQ(hidEvent.size(), 1u);
  // The USB path does the same with a feature report: one descriptor beside it and four input
  // bytes within.
  EXPECT_EQ(hidEvent[0].eventFds, 1u);
  EXPECT_EQ(hidEvent[0].input().size(), 4u);
  // Its opens are never closed: the serial entry is open twice now.
  EXPECT_EQ(vxd.mostOpenHandles(), 1);
}

TEST_F(LegacyRequestsTest, ManualRightEventNeedsOpenVxDHandle) {
  list({"RS232_DEVICE0"});
  // The same virtual device is present, but the lookup is made for another identity. The event
  // call then gives 0 and sends no request.
  LegacyLibrary ntIdentity{clock, desktop, hid, findOpenVxDHandle(platformIdentity(nullptr)), kFixtureIds};
  Event event(true, false);
  EXPECT_EQ(ntIdentity.setManualRightEvent(event.handle()), 0);
  EXPECT_TRUE(vxd.requestsOf(TouchFunction::kSetManualRightEvent).empty());
  EXPECT_EQ(lib.setManualRightEvent(-5), 0);  // no event: no ring-0 handle
}

TEST_F(LegacyRequestsTest, UsbRequestsGoAsFeatureReports) {
  const int32_t h = openUsb();
  ASSERT_NE(h, kNoHandle);
  const std::array<uint8_t, 14> fourteen{};
  // Thirteen bytes is the most a request report carries, so fourteen is refused before anything is
  // written. The same buffer cut to 13 goes through.
  EXPECT_EQ(lib.writeBuffer(h, fourteen.data(), 14), 0);
  EXPECT_TRUE(usb->requests().empty());
  EXPECT_EQ(lib.writeBuffer(h, fourteen.data(), 13), 1);
  EXPECT_EQ(usb->requestsOf(TouchFunction::kWriteBuffer).size(), 1u);

  // A status byte of 1, then two little-endian words, 0x10 and 0x20.
  usb->answer(TouchFunction::kGetBasePoint, {1, 0x10, 0, 0, 0, 0x20, 0, 0, 0});
  std::array<int32_t, 2> pair{};
  EXPECT_EQ(lib.getBasePoint(h, pair.data(), 8), 1);
  EXPECT_EQ(pair, (std::array<int32_t, 2>{0x10, 0x20}));
  usb->answer(TouchFunction::kGetCalibrationData, {1, 0x30, 0, 0, 0, 0x40, 0, 0, 0});
  EXPECT_EQ(lib.getCalibrationData(h, pair.data()), 1);
  EXPECT_EQ(pair, (std::array<int32_t, 2>{0x30, 0x40}));
  usb->answer(TouchFunction::kGetCalibrationData, {0, 0x30, 0, 0, 0, 0x40, 0, 0, 0});
  // The words are present as before, but the status byte is 0, and that alone makes the call fail.
  EXPECT_EQ(lib.getCalibrationData(h, pair.data()), 0);

  // What the serial controller alone has.
  usb->answer(TouchFunction::kGetComPort, {3});
  // The endpoint would answer 3, so a result of 0 means the call was stopped before a request, as
  // the last check confirms.
  EXPECT_EQ(lib.currentComPort(h), 0);
  EXPECT_EQ(lib.changeComPort(h, 3, 9600), 0);
  EXPECT_EQ(lib.closeComPort(h), 0);
  EXPECT_EQ(lib.currentProtocolMode(h), 0);
  EXPECT_TRUE(usb->requestsOf(TouchFunction::kGetComPort).empty());
}

TEST_F(LegacyRequestsTest, UsbReadBufferAsksForFourteenFourteenAndTwo) {
  const int32_t h = openUsb();
  usb->setController([](const std::string&) { return std::vector<uint8_t>(40, 0x41); });
  vxd.setController([](const std::string&) { return kAck; });
  const auto frame = bytesOf("\x01Z\r");
  // The frame makes the scripted controller queue 40 bytes in the endpoint, more than the 30 read
  // below.
  ASSERT_EQ(lib.writeBuffer(h, frame.data(), 3), 1);
  std::array<uint8_t, 30> buffer{};
  EXPECT_EQ(lib.readBuffer(h, buffer.data(), 30), 30);
  std::vector<uint8_t> asked;
  for (const auto& r : usb->requestsOf(TouchFunction::kReadBuffer)) asked.push_back(r.input().at(0));
  // A piece is at most 14 bytes, so 30 splits into 14, 14 and 2; the last one asks for no more
  // than the buffer still holds.
  EXPECT_EQ(asked, (std::vector<uint8_t>{14, 14, 2}));
}

TEST_F(LegacyRequestsTest, ExchangesRunOverFeatureReportsToo) {
  const int32_t h = openUsb();
  usb->setController([](const std::string& text) { return text == "GP9C" ? value("0200") : kAck; });
  usb->answer(TouchFunction::kSetReportMode, {1});
  EXPECT_EQ(lib.setReportMode(h, 3), 1);
  EXPECT_EQ(usb->requestsOf(TouchFunction::kSetReportMode).at(0).input(), std::vector<uint8_t>{3});
  EXPECT_EQ(lib.getTouchSensitivity(h), 2);
  EXPECT_EQ(lib.setTouchSensitivity(h, 4), 1);
  // The same frames as on the serial path: one for the mode, one read for the get, then read,
  // write and "R" for the set. Level 4 replaces the high byte of "0200" and keeps 00.
  EXPECT_EQ(usb->frames(), (std::vector<std::string>{"MP", "GP9C", "GP9C", "SP9C0400", "R"}));
  // With a USB handle the exchange must not touch the virtual device at all.
  EXPECT_TRUE(vxd.requests().empty());
}

TEST_F(LegacyRequestsTest, UsbEventsAndReleaseGoToTheUsbControllerAlone) {
  // Opening works from the table a listing builds, so it fails before the first one.
  const int32_t serial = lib.openController("RS232_DEVICE0");
  EXPECT_EQ(serial, kNoHandle);  // not listed yet
  const int32_t h = openUsb();
  const int32_t s = lib.openController("RS232_DEVICE0");
  Event event(true, false);
  struct Case {
    Library::UsbEvent which;
    uint8_t function;
  };
  for (const Case& c :
       {Case{Library::UsbEvent::Down, 5}, Case{Library::UsbEvent::Up, 6}, Case{Library::UsbEvent::Wakeup, 32}}) {
    // The serial handle is tried first. The count of one request below then shows that this call
    // sent nothing.
    EXPECT_EQ(lib.setUsbEvent(c.which, s, event.handle()), 0);
    EXPECT_EQ(lib.setUsbEvent(c.which, h, event.handle()), 1);
    const auto sent = usb->requestsOf(c.function);
    ASSERT_EQ(sent.size(), 1u) << int{c.function};
    EXPECT_EQ(sent[0].eventFds, 1u);
    // The input carries the event's number, while the descriptor goes beside the report.
    EXPECT_EQ(protocol::readU32(sent[0].input(), 0), static_cast<uint32_t>(event.handle()));
  }
  // A serial handle gives 1 without a request; the USB handle gives 1 and sends function 31 once.
  EXPECT_EQ(lib.releaseAllIrps(s), 1);
  EXPECT_TRUE(usb->requestsOf(31).empty());
  EXPECT_EQ(lib.releaseAllIrps(h), 1);
  EXPECT_EQ(usb->requestsOf(31).size(), 1u);
  EXPECT_TRUE(vxd.requests().empty());
}

TEST_F(LegacyRequestsTest, ReleaseAllIrpsWithoutAUsbControllerIsZero) {
  FixtureHid none;
  // With no HID device to match, the table has no USB controller. The null device lookup also
  // means that the serial open below returns kNoHandle.
  LegacyLibrary noUsb{clock, desktop, none, nullptr, kFixtureIds};
  list({"RS232_DEVICE0"});
  noUsb.getExistControllers();
  EXPECT_EQ(noUsb.releaseAllIrps(noUsb.openController("RS232_DEVICE0")), 0);
}

TEST_F(LegacyRequestsTest, SoundTypeGoesToTheEventProgramsWindow) {
  EXPECT_EQ(lib.setSoundType(1), 0);  // no such window
  std::vector<win::Message> got;
  std::string error;
  // The window must carry the title the library looks for, since the call before this one found
  // none and gave 0.
  auto window = win::Window::create(
      "TForm1", protocol::kLegacyEventWindowTitle,
      [&](const win::Message& m) {
        got.push_back(m);
        return 0;
      },
      &error);
  ASSERT_NE(window, nullptr) << error;
  // Messages are dispatched on a thread of their own while the test thread makes the calls. The
  // loop ends after two messages, or when a wait of 10 seconds brings none.
  std::thread pump([&] {
    while (got.size() < 2 && window->waitAndDispatch(10000)) {}
  });
  EXPECT_EQ(lib.setSoundType(1), 1);
  EXPECT_EQ(lib.setSoundType(2), 1);
  // A type other than 1 or 2 is refused and posts nothing, which keeps the total at two messages.
  EXPECT_EQ(lib.setSoundType(3), 0);
  // Joined before the messages are checked, as the handler adds to the same vector on the pump's
  // side.
  pump.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, 2415u);
  // Type 1 is sent as 1234 and type 2 as 4321, both under message 2415.
  EXPECT_EQ(got[0].wParam, 1234u);
  EXPECT_EQ(got[1].wParam, 4321u);
  EXPECT_EQ(got[1].lParam, 0);
}

TEST_F(LegacyRequestsTest, GetSoundTypeWaitsAndFailsQuietly) {
  EXPECT_EQ(lib.getSoundType(), 0);
  // The 100 ms pass on the virtual clock, even though the call ends with 0.
  EXPECT_EQ(slept(), std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace tpx::api::legacy::testing
