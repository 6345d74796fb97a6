// What the settings window shows and sends, without widgets.
#include <gtest/gtest.h>

#include "core/command_text.h"
#include "core/grid_lines.h"
#include "core/outside.h"
#include "core/pin_assignment.h"
#include "core/refresh_values.h"
#include "core/track_bars.h"

namespace tpx::panel {
namespace {

// The rows also fix the order of masking and clamping: Sensitivity 0x0200 has a low byte of 0 and
// shows 0, while clamping first would turn 512 into 4.
TEST(PanelTrackBars, ValuesReadOutsideABarsRangeShowAtItsNearestEnd) {
  struct Case {
    Bar bar;
    int32_t read;
    int position;
    const char* label;
  };
  const Case cases[] = {
      {Bar::RightClickTime, 2040, 1200, "1200"},  // the controller's longest hold
      {Bar::RightClickTime, 1000, 1000, "1000"},
      {Bar::RightClickTime, 0, 0, "0"},         // a failed read
      {Bar::DoubleClickSpeed, 10, 10, "1000"},  // milliseconds: step x 100
      {Bar::DoubleClickSpeed, 0, 1, "100"},
      {Bar::DoubleClickSpeed, 0x105, 5, "500"},  // only the low byte counts
      {Bar::DoubleClickArea, 7, 6, "6"},
      {Bar::Sensitivity, 2, 2, "2"},
      {Bar::Sensitivity, 0x0200, 0, "0"},
      {Bar::MeasureTime, 2, 5, "5"},
      {Bar::MeasureDelay, 8, 10, "10"},
      {Bar::MeasureDelay, 300, 250, "250"},
      {Bar::InFocus, 30, 25, "25"},
      {Bar::OutFocus, 32, 32, "32"},
      {Bar::OutFocus, -1, 0, "0"},
  };
  for (const auto& c : cases) {
    const auto& design = trackBar(c.bar);
    // All rows share the same two checks, so the trace names the bar and the value that failed.
    SCOPED_TRACE(std::string(design.name) + " read " + std::to_string(c.read));
    const int position = barPosition(design, c.read);
    EXPECT_EQ(position, c.position);
    // The label is made from the clamped position, not from the value read: a speed of 0 moves to
    // position 1 and shows 100.
    EXPECT_EQ(barLabel(design, position), c.label);
  }
}

// A frame is 0x01, the typed bytes and 0x0D. Case is kept, and an empty text still gives the two
// framing bytes.
TEST(PanelCommandText, TheTypedTextGoesBetweenSohAndCrAsItIs) {
  EXPECT_EQ(commandFrame("OI"), (std::vector<uint8_t>{0x01, 'O', 'I', 0x0D}));
  EXPECT_EQ(commandFrame("gp02"), (std::vector<uint8_t>{0x01, 'g', 'p', '0', '2', 0x0D}));
  EXPECT_EQ(commandFrame(""), (std::vector<uint8_t>{0x01, 0x0D}));
}

TEST(PanelCommandText, ACommandLongerThanTheBufferTakesIsRefused) {
  const std::string fits(kMaxCommandBytes, 'A');
  // ASSERT leaves the test when there is no frame, which protects the dereference on the next
  // line.
  ASSERT_TRUE(commandFrame(fits));
  EXPECT_EQ(commandFrame(fits)->size(), kCommandBufferSize);
  EXPECT_FALSE(commandFrame(fits + "A"));
  EXPECT_FALSE(commandFrame(std::string(4096, 'A')));
}

// Bytes below 0x20 and 0x7F appear by name, bytes from 0x80 as x and two hex digits, printable
// ones unchanged. A '<' in the reply is doubled.
TEST(PanelCommandText, RepliesShowTheirControlBytesByName) {
  struct Case {
    std::vector<uint8_t> reply;
    const char* shown;
  };
  const Case cases[] = {
      {{0x01, 'T', 'P', 'X', ' ', '6', 0x0D}, "<SOH>TPX 6<CR>"},
      {{0x01, '0', 0x0D}, "<SOH>0<CR>"},
      {{}, ""},
      {{0x00, 0x0A, 0x1B, 0x1F, 0x7F}, "<NUL><LF><ESC><US><DEL>"},
      {{0x80, 0xFF, 'a'}, "<x80><xFF>a"},
      {{'<', 'C', 'R', '>'}, "<<CR>"},  // a '<' of the reply never reads as a name
  };
  for (const auto& c : cases) EXPECT_EQ(readableReply(c.reply), c.shown);
}

// The second byte decides, so replies of one byte or none must be answered false without reading
// past their end.
TEST(PanelCommandText, OnlyASecondByteZeroAcknowledges) {
  EXPECT_TRUE(replyAcknowledged(std::vector<uint8_t>{0x01, '0', 0x0D}));
  EXPECT_FALSE(replyAcknowledged(std::vector<uint8_t>{0x01, '1', 0x0D}));
  EXPECT_FALSE(replyAcknowledged(std::vector<uint8_t>{0x01}));
  EXPECT_FALSE(replyAcknowledged(std::vector<uint8_t>{}));
}

// The tables are symmetric, because numbering from the connector's other end changes n into 6 - n
// on five wires and 5 - n on four. A sum s becomes 12 - s or 10 - s, so 3 pairs with 9 on five
// wires and with 7 on four. Sums of 1000 and more come from marks without a number.
TEST(PanelPinAssignment, TheSumOfTheXElectrodesChoosesTheWiring) {
  struct Case {
    SensorWires wires;
    int sum;
    std::optional<std::string> wiring;
  };
  const Case cases[] = {
      {SensorWires::Five, 6, "-W1"},        {SensorWires::Five, 3, "-W2"},
      {SensorWires::Five, 9, "-W2"},        {SensorWires::Five, 5, "-W0"},
      {SensorWires::Five, 7, "-W0"},        {SensorWires::Five, 4, std::nullopt},
      {SensorWires::Five, 8, std::nullopt}, {SensorWires::Five, 1001, std::nullopt},
      {SensorWires::Four, 5, "-W4"},        {SensorWires::Four, 3, "-W5"},
      {SensorWires::Four, 7, "-W5"},        {SensorWires::Four, 4, "-W3"},
      {SensorWires::Four, 6, "-W3"},        {SensorWires::Four, 2, std::nullopt},
      {SensorWires::Four, 8, std::nullopt}, {SensorWires::Four, 2000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sum));
    EXPECT_EQ(wiringSwitch(c.wires, c.sum), c.wiring);
  }
}

// The X electrodes are marks 0 and 4 on five wires, 0 and 2 on four. For the clicks 0, 0, 4 mark 0
// takes 1 and then 2, mark 4 takes 3, and the sum 5 gives "-W0".
TEST(PanelPinAssignment, MarksAreNumberedInClickOrder) {
  struct Case {
    SensorWires wires;
    std::vector<size_t> clicks;
    int xSum;
    std::optional<std::string> wiring;
  };
  const Case cases[] = {
      {SensorWires::Five, {0, 1, 2, 3, 4}, 1 + 5, "-W1"},
      {SensorWires::Five, {1, 2, 3, 4}, kUnnumbered + 4, std::nullopt},  // X- never numbered
      {SensorWires::Five, {4, 0}, 2 + 1, "-W2"},
      {SensorWires::Five, {0, 0, 4}, 2 + 3, "-W0"},  // clicked again: the next number
      {SensorWires::Four, {0, 1, 2, 3}, 1 + 3, "-W3"},
      {SensorWires::Four, {0, 1, 3, 2}, 1 + 4, "-W4"},
      {SensorWires::Four, {1, 0, 2}, 2 + 3, "-W4"},
      {SensorWires::Four, {}, 2 * kUnnumbered, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh object for each row, since the next number carries on from click to click.
    PinMarks marks(c.wires);
    for (size_t k : c.clicks) marks.click(k);
    EXPECT_EQ(marks.xSum(), c.xSum);
    EXPECT_EQ(marks.wiringSwitch(), c.wiring);
  }
}

TEST(PanelPinAssignment, ResetForgetsEveryNumberAndOutOfRangeMarksAreIgnored) {
  PinMarks marks(SensorWires::Four);
  EXPECT_EQ(marks.count(), 4u);
  marks.click(0);
  marks.click(2);
  // Four wires have the indices 0 to 3, so 4 is the first one refused.
  EXPECT_FALSE(marks.click(4));
  marks.reset();
  EXPECT_EQ(marks.pin(0), kUnnumbered);
  // The number 1 shows that reset also restarts the counting, not just the marks.
  EXPECT_EQ(marks.click(3), 1);
}

// The outer lines lie 1/32 of the length from each edge, less one pixel. For a height of 768 that
// is 24 - 1 = 23 and 768 - 24 - 1 = 743, and the 720 between them splits into steps of 180. At 31
// the integer division gives a margin of 0, hence -1 and 30.
TEST(PanelGridLines, FiveLinesEachWayAt1Over32AndTheQuartersBetween) {
  struct Case {
    int w, h;
    std::array<int, 5> y, x;
  };
  const Case cases[] = {
      {1024, 768, {23, 203, 383, 563, 743}, {31, 271, 511, 751, 991}},
      {640, 480, {14, 126, 239, 352, 464}, {19, 169, 319, 469, 619}},
      {31, 31, {-1, 6, 14, 23, 30}, {-1, 6, 14, 23, 30}},  // too small for a margin
  };
  for (const auto& c : cases) {
    const GridLines lines = gridLines(c.w, c.h);
    EXPECT_EQ(lines.y, c.y);
    EXPECT_EQ(lines.x, c.x);
  }
}

// Both ends of each range matter: report modes and sound types start at 1, so 0 checks no button
// there, while rotation 0 is the first button.
TEST(PanelRefreshValues, ByteValuesCheckTheirButtonOrNone) {
  EXPECT_EQ(reportModeButton(1), 0);
  EXPECT_EQ(reportModeButton(3), 2);
  EXPECT_EQ(reportModeButton(0), std::nullopt);
  EXPECT_EQ(reportModeButton(4), std::nullopt);
  EXPECT_EQ(rotationButton(0), 0);
  EXPECT_EQ(rotationButton(3), 3);
  EXPECT_EQ(rotationButton(4), std::nullopt);
  EXPECT_EQ(rotationButton(255), std::nullopt);
  EXPECT_EQ(soundTypeButton(2), 1);
  EXPECT_EQ(soundTypeButton(0), std::nullopt);
  // The loops send each index through both directions, so a changed first value in one direction
  // alone would show up here.
  for (int b = 0; b < 3; ++b) EXPECT_EQ(reportModeButton(reportModeOf(b)), b);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(rotationButton(rotationOf(b)), b);
  for (int b = 0; b < 2; ++b) EXPECT_EQ(soundTypeButton(soundTypeOf(b)), b);
}

TEST(PanelRefreshValues, InterfaceDisplayAndBufferText) {
  EXPECT_EQ(interfaceOf("USB_DEVICE1"), Interface::Usb);
  EXPECT_EQ(interfaceOf("RS232_DEVICE0"), Interface::Serial);
  EXPECT_EQ(interfaceOf(""), Interface::Unknown);
  EXPECT_EQ(displayText(0), "1");
  EXPECT_EQ(displayText(255), "256");
  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminating zero: never read past it
  EXPECT_EQ(bufferText(full, sizeof full), "abcd");
  // The size covers the bytes after the zero too, yet the text must stop at "ab".
  EXPECT_EQ(bufferText("ab\0cd", 5), "ab");
}

// The controller name goes last, after the option where there is one. The extra parentheses keep
// the commas inside the braces from splitting the macro's arguments.
TEST(PanelOutside, ToolsAndTheirCommandLines) {
  EXPECT_EQ(linearityCalibration(9, "USB_DEVICE1"), (Launch{"Linear.exe", "-9 USB_DEVICE1"}));
  EXPECT_EQ(linearityCalibration(5, "RS232_DEVICE1"), (Launch{"Linear.exe", "-5 RS232_DEVICE1"}));
  EXPECT_EQ(threePointCalibration("RS232_DEVICE0"), (Launch{"Anchora.exe", "RS232_DEVICE0"}));
  EXPECT_EQ(sensorWiring("-W3"), (Launch{"sensor.exe", "-W3"}));
  EXPECT_EQ(portScanner().parameters, "");
}

// The second place is derived from the program's directory: /usr/local/bin leads to
// /usr/local/share/tpx/panel. The order of the list is the order of the search.
TEST(PanelOutside, DocumentsAreLookedForInTheCurrentDirectoryThenBesideTheProgramsData) {
  EXPECT_EQ(documentPlaces("User Guide.pdf", "/home/u", "/usr/local/bin"),
            (std::vector<std::string>{"/home/u/User Guide.pdf", "/usr/local/share/tpx/panel/User Guide.pdf"}));
}

}  // namespace
}  // namespace tpx::panel
