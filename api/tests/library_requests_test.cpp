// Byte-exact requests of the controller, setting and raw operations against fixture devices.
#include <sys/eventfd.h>

#include <cstring>
#include <functional>

#include "library_fixture.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/unique_fd.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::testing {
namespace {

using protocol::TouchFunction;
using Bytes = std::vector<uint8_t>;

// Of the twelve entries nine match; "Zeta", the lower-case name and the overlong one are passed
// over. The list's own order is kept, so RS232_DEVICE2 is number 1 and USB_DEVICE3 number 8.
TEST_F(LibraryTest, ListsTheFirstEightControllersAndNamesThemFromOne) {
  list({"Zeta", "RS232_DEVICE2", "USB_DEVICE0", "RS232_DEVICE0", "rs232_device5", "RS232_DEVICE_NAME_TOO_LONG",
        "RS232_DEVICE1", "USB_DEVICE1", "USB_DEVICE2", "RS232_DEVICE3", "USB_DEVICE3", "RS232_DEVICE4"});
  ASSERT_EQ(lib.getExistControllers(), 8);
  char name[20];
  ASSERT_EQ(lib.getControllerName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "RS232_DEVICE2");
  ASSERT_EQ(lib.getControllerName(8, name, sizeof name), 1);
  EXPECT_STREQ(name, "USB_DEVICE3");  // the ninth match, RS232_DEVICE4, is not listed
  // Both names are in the list, yet neither opens: the first fell past the limit of eight, the
  // second differs in case.
  EXPECT_EQ(lib.openController("RS232_DEVICE4"), kNoHandle);
  EXPECT_EQ(lib.openController("rs232_device5"), kNoHandle);
}

TEST_F(LibraryTest, ControllerNameChecksIndexBufferAndRoom) {
  list({"RS232_DEVICE0", "USB_DEVICE1"});
  ASSERT_EQ(lib.getExistControllers(), 2);
  char name[20];
  // The filler shows whether a refused call wrote into the buffer.
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(lib.getControllerName(0, name, sizeof name), 0);
  EXPECT_EQ(lib.getControllerName(9, name, sizeof name), 0);
  EXPECT_EQ(lib.getControllerName(1, nullptr, 20), 0);
  EXPECT_EQ(lib.getControllerName(1, name, 13), 0);  // "RS232_DEVICE0" without room for its zero
  EXPECT_EQ(name[0], '#');                           // left alone
  EXPECT_EQ(lib.getControllerName(1, name, 14), 1);
  EXPECT_STREQ(name, "RS232_DEVICE0");
  // Two controllers are listed, but 3 is still a valid index, unlike 0 and 9. The empty name needs
  // just one byte, for its zero.
  EXPECT_EQ(lib.getControllerName(3, name, 1), 1);  // past the count: an empty name
  EXPECT_STREQ(name, "");
}

TEST_F(LibraryTest, NoListMeansNoControllers) {
  EXPECT_EQ(lib.getExistControllers(), 0);
  // The serial fixture is running, but a name that is not listed cannot be opened.
  EXPECT_EQ(lib.openController("RS232_DEVICE0"), kNoHandle);
  EXPECT_EQ(lib.openController(nullptr), kNoHandle);
}

TEST_F(LibraryTest, OpenGivesHandlesByNameAndEveryRequestCarriesTheDeviceByte) {
  FixtureDevice usb("TpxUsbMgr");
  list({"RS232_DEVICE3", "USB_DEVICE", "RS232_DEVICE5", "RS232_DEVICE9"});
  lib.getExistControllers();
  EXPECT_EQ(lib.openController("RS232_DEVICE3"), 103);
  // A name without a digit counts as device 0. Serial handles are 100 plus the digit and USB
  // handles 200 plus the digit.
  EXPECT_EQ(lib.openController("USB_DEVICE"), 200);
  EXPECT_EQ(lib.openController("RS232_DEVICE5"), 105);
  EXPECT_EQ(lib.openController("RS232_DEVICE9"), 109);
  // Both drivers would accept a rotation, so the 0 for handle 109 below is the library's own
  // refusal.
  serial.answer(TouchFunction::kSetRotation, {1});
  usb.answer(TouchFunction::kSetRotation, {1});
  EXPECT_EQ(lib.setRotation(103, 2), 1);
  EXPECT_EQ(lib.setRotation(200, 1), 1);
  EXPECT_EQ(lib.setRotation(105, 2), 1);  // the fixture serves device 5; the driver would not
  EXPECT_EQ(lib.setRotation(109, 2), 0);  // out of range: no request
  const auto sent = serial.requests();
  // Three rotations went to serial handles but only two arrived, those of 103 and 105.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, protocol::touchCode(TouchFunction::kSetRotation));
  // The first byte is the device number, the handle less its base of 100 or 200; the second is the
  // rotation.
  EXPECT_EQ(sent[0].input, (Bytes{0x03, 0x02}));
  EXPECT_EQ(sent[0].outLength, 1u);
  EXPECT_EQ(sent[1].input, (Bytes{0x05, 0x02}));
  ASSERT_EQ(usb.requests().size(), 1u);
  EXPECT_EQ(usb.requests()[0].input, (Bytes{0x00, 0x01}));
  // 109 was counted on open and cannot be closed.
  EXPECT_EQ(lib.closeController(109), 0);
}

TEST_F(LibraryTest, OneSharedDeviceHandlePerKindWithAnOpenCount) {
  list({"RS232_DEVICE0", "RS232_DEVICE1"});
  lib.getExistControllers();
  // The answer stays set for the whole test: clear() further down drops the recorded requests but
  // not the answers, so the last query still reads 3.
  serial.answer(TouchFunction::kGetRotation, {3});
  ASSERT_EQ(lib.openController("RS232_DEVICE0"), 100);
  ASSERT_EQ(lib.openController("RS232_DEVICE1"), 101);
  // Two controllers are open, but the driver has never seen more than one handle at a time.
  EXPECT_EQ(serial.mostOpenHandles(), 1);
  // The first close takes the count from 2 to 1 and leaves the device open for 101; the second
  // takes it to 0 and closes the device.
  EXPECT_EQ(lib.closeController(100), 1);
  EXPECT_EQ(lib.getRotation(101), 3);  // still open
  EXPECT_EQ(lib.closeController(101), 1);
  // The fixture notices the closed connection a little later than the library closes it, so the
  // count is polled.
  EXPECT_TRUE(eventually([&] { return serial.openHandles() == 0; }));
  serial.clear();
  EXPECT_EQ(lib.getRotation(101), 0);  // closed: the request fails without reaching a driver
  EXPECT_TRUE(serial.requests().empty());
  // One close too many still reports success. If it took the count below 0, the open that follows
  // would no longer be counted as the first.
  EXPECT_EQ(lib.closeController(101), 1);  // the count stays at 0
  EXPECT_EQ(lib.closeController(300), 0);
  ASSERT_EQ(lib.openController("RS232_DEVICE0"), 100);  // opens afresh
  EXPECT_EQ(lib.getRotation(100), 3);
}

TEST_F(LibraryTest, OpenFailsWithoutItsDevice) {
  list({"USB_DEVICE0"});
  lib.getExistControllers();
  EXPECT_EQ(lib.openController("USB_DEVICE0"), kNoHandle);
  // 2 is the report mode's failure value for a handle in range; a handle outside both ranges gives
  // 0 instead.
  EXPECT_EQ(lib.getReportMode(200), 2);  // a USB handle whose device is closed
  EXPECT_EQ(lib.getReportMode(300), 0);
}

// One row per thin member: what it sends and how it reads the driver's answer.
TEST_F(LibraryTest, ThinMembersSendTheirBytesAndJudgeTheAnswer) {
  const int32_t h = openSerial(3);
  ASSERT_EQ(h, 103);
  // `input` is the exact request, device byte first, and `outLength` the reply size the library
  // asks for. `answer` and `status` are what the driver gives back, and `result` is what the
  // caller must get from them.
  struct Case {
    const char* what;
    std::function<int32_t(Library&)> call;
    TouchFunction function;
    Bytes input;
    uint32_t outLength;
    Bytes answer;
    uint32_t status;
    int32_t result;
  };
  // In the rows with `tooSmall` the answer would be a good one on its own, which shows that a
  // failed status outweighs the bytes that came with it.
  const uint32_t ok = status::kSuccess, tooSmall = status::kBufferTooSmall;
  // Numbers travel as four little-endian bytes: 9600 is 0x2580 and goes out as 80 25 00 00, while
  // 2C 01 00 00 comes back as 300. The up-sound and double-click switches turn the odd values 5
  // and 7 into 0, but right click passes its 5 on. The sound status has the down sound in its
  // first byte and the up sound in its second, and a reply of one byte reads as off. Report mode
  // answers 2 both for a refusal and for a missing byte.
  const std::vector<Case> cases = {
      {"rotation",
       [](Library& l) { return l.setRotation(103, 2); },
       TouchFunction::kSetRotation,
       {3, 2},
       1,
       {1},
       ok,
       1},
      {"rotation refused",
       [](Library& l) { return l.setRotation(103, 2); },
       TouchFunction::kSetRotation,
       {3, 2},
       1,
       {1},
       tooSmall,
       0},
      {"report off",
       [](Library& l) { return l.disableTouchReport(103, 2); },
       TouchFunction::kDisableReport,
       {3, 2},
       1,
       {1},
       ok,
       1},
      {"report off, 2 bytes back",
       [](Library& l) { return l.disableTouchReport(103, 1); },
       TouchFunction::kDisableReport,
       {3, 1},
       1,
       {1, 1},
       ok,
       1},
      {"up sound 5 sends 0",
       [](Library& l) { return l.enableUpSound(103, 5); },
       TouchFunction::kEnableUpSound,
       {3, 0},
       1,
       {1},
       ok,
       1},
      {"down sound 1",
       [](Library& l) { return l.enableDownSound(103, 1); },
       TouchFunction::kEnableDownSound,
       {3, 1},
       1,
       {1},
       ok,
       1},
      {"right click 5 sends 5",
       [](Library& l) { return l.enableRightClick(103, 5); },
       TouchFunction::kEnableRightClick,
       {3, 5},
       1,
       {1},
       ok,
       1},
      {"double click 7 sends 0",
       [](Library& l) { return l.enableDoubleClick(103, 7); },
       TouchFunction::kEnableDoubleClick,
       {3, 0},
       1,
       {0},
       ok,
       0},
      {"COM port",
       [](Library& l) { return l.changeComPort(103, 3, 9600); },
       TouchFunction::kChangeComPort,
       {3, 3, 0, 0, 0, 0x80, 0x25, 0, 0},
       1,
       {1},
       ok,
       1},
      {"rotation query",
       [](Library& l) { return l.getRotation(103); },
       TouchFunction::kGetRotation,
       {3},
       1,
       {2},
       ok,
       2},
      {"report mode desktop",
       [](Library& l) { return l.getReportMode(103); },
       TouchFunction::kGetReportMode,
       {3},
       1,
       {1},
       ok,
       1},
      {"report mode, no byte back",
       [](Library& l) { return l.getReportMode(103); },
       TouchFunction::kGetReportMode,
       {3},
       1,
       {},
       ok,
       2},
      {"report mode refused",
       [](Library& l) { return l.getReportMode(103); },
       TouchFunction::kGetReportMode,
       {3},
       1,
       {3},
       tooSmall,
       2},
      {"report status",
       [](Library& l) { return l.getReportStatus(103); },
       TouchFunction::kGetReportStatus,
       {3},
       1,
       {1},
       ok,
       1},
      {"down sound on",
       [](Library& l) { return l.getDownSoundStatus(103); },
       TouchFunction::kGetSoundStatus,
       {3},
       2,
       {1, 0},
       ok,
       1},
      {"up sound off",
       [](Library& l) { return l.getUpSoundStatus(103); },
       TouchFunction::kGetSoundStatus,
       {3},
       2,
       {1, 0},
       ok,
       0},
      {"down sound, one byte back",
       [](Library& l) { return l.getDownSoundStatus(103); },
       TouchFunction::kGetSoundStatus,
       {3},
       2,
       {1},
       ok,
       0},
      {"right click on",
       [](Library& l) { return l.getRightClickEnabled(103); },
       TouchFunction::kGetRightClick,
       {3},
       5,
       {0x90, 1, 0, 0, 1},
       ok,
       1},
      {"double click on",
       [](Library& l) { return l.getDoubleClickEnabled(103); },
       TouchFunction::kGetDoubleClick,
       {3},
       1,
       {1},
       ok,
       1},
      {"pen up", [](Library& l) { return l.isPenUp(103); }, TouchFunction::kIsPenUp, {3}, 1, {1}, ok, 1},
      {"COM port query",
       [](Library& l) { return l.currentComPort(103); },
       TouchFunction::kGetComPort,
       {3},
       1,
       {3},
       ok,
       3},
      {"read length",
       [](Library& l) { return l.readLength(103); },
       TouchFunction::kReadLength,
       {3},
       4,
       {0x2C, 0x01, 0, 0},
       ok,
       300},
      {"flush", [](Library& l) { return l.flushReadBuffer(103); }, TouchFunction::kFlushReadBuffer, {3}, 0, {}, ok, 1},
  };
  for (const Case& c : cases) {
    // Requests of the row before are dropped, so the count of one below belongs to this call
    // alone.
    serial.clear();
    serial.answer(c.function, c.answer, c.status);
    EXPECT_EQ(c.call(lib), c.result) << c.what;
    const auto sent = serial.requests();
    // An assertion that ends the test, because the lines after it read the first request.
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].code, protocol::touchCode(c.function)) << c.what;
    EXPECT_EQ(sent[0].input, c.input) << c.what;
    EXPECT_EQ(sent[0].outLength, c.outLength) << c.what;
  }
}

TEST_F(LibraryTest, SerialOnlyMembersRefuseUsbHandlesWithoutARequest) {
  FixtureDevice usb("TpxUsbMgr");
  list({"USB_DEVICE1"});
  lib.getExistControllers();
  ASSERT_EQ(lib.openController("USB_DEVICE1"), 201);
  // These four calls return 0 for a USB handle even though it is open, and they do so before
  // anything is sent.
  EXPECT_EQ(lib.closeComPort(201), 0);
  EXPECT_EQ(lib.reopenComPort(201), 0);
  EXPECT_EQ(lib.changeComPort(201, 3, 9600), 0);
  EXPECT_EQ(lib.currentComPort(201), 0);
  EXPECT_TRUE(usb.requests().empty());
  // The refusal also comes before any pause, so a USB handle costs the caller no waiting time.
  EXPECT_EQ(slept().count(), 0);
}

TEST_F(LibraryTest, RawWritesAndReadsCheckTheirBuffersAndLengths) {
  const int32_t h = openSerial(0);
  const uint8_t frameBytes[] = {0x01, 'O', 'I', 0x0D};
  // A length of 0, a null buffer, a negative length and 256 bytes are each refused before a
  // request is made, as the empty request list confirms.
  EXPECT_EQ(lib.writeBuffer(h, frameBytes, 0), 0);
  EXPECT_EQ(lib.writeBuffer(h, nullptr, 4), 0);
  EXPECT_EQ(lib.writeBuffer(h, frameBytes, -1), 0);
  std::vector<uint8_t> big(256, 'A');
  EXPECT_EQ(lib.writeBuffer(h, big.data(), 256), 0);
  EXPECT_TRUE(serial.requests().empty());
  // The fixture's controller sees the text without its 0x01 and carriage return, and answers "OI"
  // with five bytes that wait in the driver to be read.
  serial.setController([](const std::string& text) { return text == "OI" ? bytesOf("\x01TPX\r") : Bytes{}; });
  EXPECT_EQ(lib.writeBuffer(h, frameBytes, 4), 1);
  ASSERT_EQ(serial.requests().size(), 1u);
  // The device byte 0 goes in front and the caller's four bytes follow unchanged, frame included.
  EXPECT_EQ(serial.requests()[0].input, (Bytes{0, 0x01, 'O', 'I', 0x0D}));
  EXPECT_EQ(serial.requests()[0].outLength, 0u);

  uint8_t buffer[8] = {};
  EXPECT_EQ(lib.readBuffer(h, nullptr, 8), 0);
  EXPECT_EQ(lib.readBuffer(h, buffer, 0), 0);
  // Three of the five waiting bytes are taken; the other two stay for the next read.
  EXPECT_EQ(lib.readBuffer(h, buffer, 3), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), bytesOf("\x01TP"));
  // A size beyond what one reply carries is clamped to it; what is there still comes back.
  std::vector<uint8_t> large(10000, 0xEE);
  EXPECT_EQ(lib.readBuffer(h, large.data(), 10000), 2);
  // The driver was asked for 4096 bytes, not 10000. The call returned 2, the number of bytes
  // really there.
  EXPECT_EQ(serial.requests().back().outLength, 4096u);
  EXPECT_EQ(Bytes(large.begin(), large.begin() + 2), bytesOf("X\r"));
  EXPECT_EQ(large[4096], 0xEE);  // nothing past the clamp is touched
}

// No controller is opened here: the calls need only the list and open each driver for themselves.
TEST_F(LibraryTest, ManualRightClickReachesBothDriversOverPrivateHandles) {
  FixtureDevice usb("TpxUsbMgr");
  list({"USB_DEVICE0", "RS232_DEVICE0", "RS232_DEVICE1"});
  lib.getExistControllers();
  EXPECT_EQ(lib.setManualRightClick(1), 1);
  // 5 is accepted but goes out as 0; only the 1 above is sent as 1.
  EXPECT_EQ(lib.setManualRightClick(5), 1);
  tpx::UniqueFd event(::eventfd(0, EFD_CLOEXEC));
  EXPECT_EQ(lib.setManualRightEvent(event.get()), 1);
  for (FixtureDevice* device : {&serial, &usb}) {
    const auto sent = device->requests();
    // Three calls make three requests per driver. Two serial controllers are listed, yet their
    // shared driver is told only once each time.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, protocol::touchCode(TouchFunction::kSetManualRightClick));
    // These requests concern the driver as a whole, so they carry no device byte in front.
    EXPECT_EQ(sent[0].input, (Bytes{1}));
    EXPECT_EQ(sent[0].outLength, 1u);
    EXPECT_EQ(sent[1].input, (Bytes{0}));
    EXPECT_EQ(sent[2].code, protocol::touchCode(TouchFunction::kSetManualRightEvent));
    Bytes handle(4);
    // The descriptor's number fills the request as four little-endian bytes, with nothing before
    // or after it.
    protocol::writeU32(handle, 0, static_cast<uint32_t>(event.get()));
    EXPECT_EQ(sent[2].input, handle);
    EXPECT_EQ(sent[2].outLength, 0u);
    EXPECT_TRUE(sent[2].hadFd);                                           // the eventfd itself travels with it
    EXPECT_TRUE(eventually([&] { return device->openHandles() == 0; }));  // private handles closed
  }
}

TEST_F(LibraryTest, ManualRightClickSucceedsWithNobodyToTell) {
  EXPECT_EQ(lib.setManualRightClick(1), 1);  // empty list: nothing sent
  list({"USB_DEVICE0"});                     // listed, but no USB driver runs
  lib.getExistControllers();
  EXPECT_EQ(lib.setManualRightClick(1), 1);
  // The serial driver runs but is not in the list, so it is not told either.
  EXPECT_TRUE(serial.requests().empty());
}

TEST_F(LibraryTest, DoubleClickSettingsLiveInTheUserStoreAndReachTheDesktop) {
  // Speed is counted in steps of 100 ms, so 500 ms reads as 5 and setting 10 stores 1000. An area
  // step is 10 wide and high, so 3 stores 30 x 30; the default of 4 x 4 matches no step and reads
  // as 0.
  EXPECT_EQ(lib.getDoubleClickSpeed(), 5);  // defaults: 500 ms, 4 x 4
  EXPECT_EQ(lib.getDoubleClickArea(), 0);
  EXPECT_EQ(lib.setDoubleClickSpeed(10), 1);
  EXPECT_EQ(lib.getDoubleClickSpeed(), 10);
  EXPECT_EQ(lib.setDoubleClickArea(3), 1);
  EXPECT_EQ(lib.getDoubleClickArea(), 3);
  // Values just outside the range are refused, and the checks that follow show that neither the
  // stored settings nor the desktop changed.
  for (uint8_t bad : {uint8_t{0}, uint8_t{11}}) EXPECT_EQ(lib.setDoubleClickSpeed(bad), 0);
  for (uint8_t bad : {uint8_t{0}, uint8_t{7}}) EXPECT_EQ(lib.setDoubleClickArea(bad), 0);
  EXPECT_EQ(lib.getDoubleClickSpeed(), 10);
  EXPECT_EQ(lib.getDoubleClickArea(), 3);
  // One entry for three calls: the desktop hears only of the accepted speed, in milliseconds.
  EXPECT_EQ(desktop.times, std::vector<int>{1000});
  EXPECT_EQ(desktop.areas, (std::vector<std::pair<int, int>>{{30, 30}}));

  // A second view of the same two stores checks what was really written, independent of the
  // library's own getters.
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  reg::Key key;
  ASSERT_EQ(reg::Key::open(registry, {reg::Hive::CurrentUser, {"Control Panel", "Mouse"}}, reg::Access::All, key),
            reg::Result::Success);
  std::string text;
  ASSERT_EQ(key.queryString("DoubleClickSpeed", text), reg::Result::Success);  // REG_SZ, decimal
  EXPECT_EQ(text, "1000");
  ASSERT_EQ(key.queryString("DoubleClickHeight", text), reg::Result::Success);
  EXPECT_EQ(text, "30");
  // Text that is no number reads as the default.
  ASSERT_EQ(key.setString("DoubleClickSpeed", "fast"), reg::Result::Success);
  // The bad text is not an error to the caller: the speed falls back to 500 ms, which reads as 5.
  EXPECT_EQ(lib.getDoubleClickSpeed(), 5);
}

}  // namespace
}  // namespace tpx::api::testing
