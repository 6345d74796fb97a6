// What tpxctl watch makes of the driver's monitor messages: parsing, the pixel and its
// display, the printed line.
#include "watch_view.h"

#include <gtest/gtest.h>

namespace {

using tpx::display::DisplayInfo;
using tpx::tpxctl::parseMonitorTouch;
using tpx::tpxctl::pixelOf;

// Two displays side by side, the primary on the right (it comes first in the list).
const std::vector<DisplayInfo> kTwo = {{"\\\\.\\DISPLAY1", {1024, 0, 2048, 768}, true},
                                       {"\\\\.\\DISPLAY2", {0, 0, 1024, 768}, false}};

// A message counts only if all five fields are there and nothing follows them. The refused texts
// are a different message, an empty one, one without buttons and one with a trailing word.
TEST(WatchViewTest, MessagesParseOnlyWhenWhole) {
  const auto t = parseMonitorTouch("device=2 touching=1 raw=1024,4095 absolute=16388,-65535 buttons=0x0005");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->device, 2);
  EXPECT_TRUE(t->touching);
  EXPECT_EQ(t->rawX, 1024);
  EXPECT_EQ(t->rawY, 4095);
  EXPECT_EQ(t->absoluteX, 16388);
  EXPECT_EQ(t->absoluteY, -65535);
  EXPECT_EQ(t->buttons, 0x5u);
  for (const char* bad : {"dropped=3", "", "device=0 touching=1 raw=1,2 absolute=3,4",
                          "device=0 touching=1 raw=1,2 absolute=3,4 buttons=0x0001 more"})
    EXPECT_FALSE(parseMonitorTouch(bad)) << bad;
}

// An absolute span of 65535 covers the display at the origin, here DISPLAY2 with 1024 by 768
// pixels, although DISPLAY1 is the primary. So 32768 * 1024 / 65535 is 512 after dropping the
// fraction, and 98304 gives 1536, which lies on DISPLAY1.
TEST(WatchViewTest, PixelsAreMeasuredFromTheDisplayAtTheOriginAndFindTheirDisplay) {
  struct Case {
    int ax, ay;
    int px, py;
    const char* display;
  } cases[] = {
      {0, 0, 0, 0, "\\\\.\\DISPLAY2"},
      {32768, 32768, 512, 384, "\\\\.\\DISPLAY2"},
      {65535, 0, 1024, 0, "\\\\.\\DISPLAY1"},  // the primary's first pixel
      {98304, 32768, 1536, 384, "\\\\.\\DISPLAY1"},
      {-32768, 0, -512, 0, ""},  // left of every display
      {0, 65535, 0, 768, ""},    // below every display
  };
  for (const auto& c : cases) {
    const auto on = pixelOf(c.ax, c.ay, kTwo);
    EXPECT_EQ(on.x, c.px) << c.ax << "," << c.ay;
    EXPECT_EQ(on.y, c.py) << c.ax << "," << c.ay;
    EXPECT_EQ(on.display, c.display) << c.ax << "," << c.ay;
  }
}

// Covers the three forms of the line: with a pixel, without one, and without button changes. A
// missing display list and an empty one both leave the pixel part out.
TEST(WatchViewTest, TheLineSaysDownOrUpButtonsAndThePixelWhenThereAreDisplays) {
  tpx::tpxctl::MonitorTouch t{0, true, 1024, 2048, 16388, 32776, 0x1};
  EXPECT_EQ(watchLine("RS232_DEVICE0", t, kTwo),
            "RS232_DEVICE0  down  raw 1024 2048  absolute 16388 32776  pixel 256 384 on \\\\.\\DISPLAY2  buttons "
            "left-down");
  t.touching = false;
  // Two flags at once: 0xA is 0x2 for left-up plus 0x8 for right-up, printed in that order with a
  // comma.
  t.buttons = 0xA;
  EXPECT_EQ(watchLine("RS232_DEVICE0", t, std::nullopt),
            "RS232_DEVICE0  up    raw 1024 2048  absolute 16388 32776  buttons left-up,right-up");
  // With no flag set the field shows "-", so the line keeps its last column.
  t.buttons = 0;
  EXPECT_EQ(watchLine("RS232_DEVICE1", t, std::vector<DisplayInfo>{}),
            "RS232_DEVICE1  up    raw 1024 2048  absolute 16388 32776  buttons -");
}

}  // namespace
