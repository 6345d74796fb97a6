// The display list and what the drivers are told: display area records (negative origins,
// a missing display at (0, 0)), the nine-display limit, names, the ask byte, the query
// answer and the preset layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_list.h"

namespace tpx::api {
namespace {

// Rectangles are left, top, right, bottom, with right and bottom one past the last pixel. The
// names number the displays from 1, as the area records do.
DisplayList listOf(const std::vector<DisplayRect>& rects) {
  DisplayList list;
  for (size_t i = 0; i < rects.size(); ++i) list.add("\\\\.\\DISPLAY" + std::to_string(i + 1), rects[i]);
  return list;
}

// All records of one list share a single unit, so that they lie in one coordinate space.
std::vector<DisplayArea> areasOf(const DisplayList& list) {
  std::vector<DisplayArea> areas;
  for (size_t i = 0; i < list.count(); ++i) areas.push_back(displayArea(list, i, areaUnit(list)));
  return areas;
}

// An origin is pixels * 65535 / unit size and an extent is (size - 1) * 65535 / unit size, both
// cut toward zero. For 1024 by 768 the extents are 1023 * 65535 / 1024 = 65471 and 767 * 65535 /
// 768 = 65449; a left edge of -256 gives -16383.75, stored as -16383.
TEST(DisplayList, AreaRecordsInPointerUnitsOfThePrimary) {
  struct Case {
    const char* what;
    std::vector<DisplayRect> rects;
    std::vector<DisplayArea> areas;
  };
  // An empty display at the origin is still the unit, with its sides counted as 1: its own extent
  // becomes (0 - 1) * 65535, and the other display's top of 10 becomes 655350. In the last case
  // 2000000 * 65535 does not fit in 32 bits and is held at INT32_MAX.
  const std::vector<Case> cases = {
      {"second to the right",
       {{0, 0, 1024, 768}, {1024, 0, 2048, 768}},
       {{1, 0, 0, 65471, 65449}, {2, 65535, 0, 65471, 65449}}},
      {"second to the left",
       {{0, 0, 1024, 768}, {-1024, 0, 0, 768}},
       {{1, 0, 0, 65471, 65449}, {2, -65535, 0, 65471, 65449}}},
      {"second above, larger",
       {{0, 0, 1024, 768}, {-256, -1080, 1664, 0}},
       {{1, 0, 0, 65471, 65449}, {2, -16383, -92158, 122814, 92073}}},
      {"primary listed second",
       {{1024, 0, 2048, 768}, {0, 0, 1024, 768}},
       {{1, 65535, 0, 65471, 65449}, {2, 0, 0, 65471, 65449}}},
      // No display at (0, 0): the first listed display is the unit.
      {"none at the origin",
       {{100, 50, 1124, 818}, {1124, 50, 2148, 818}},
       {{1, 6399, 4266, 65471, 65449}, {2, 71934, 4266, 65471, 65449}}},
      {"an empty display at the origin",
       {{0, 0, 0, 0}, {0, 10, 5, 20}},
       {{1, 0, 0, -65535, -65535}, {2, 0, 655350, 262140, 589815}}},
      {"coordinates far out", {{0, 0, 1, 1}, {2000000, 0, 2000001, 1}}, {{1, 0, 0, 0, 0}, {2, INT32_MAX, 0, 0, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(areasOf(listOf(c.rects)), c.areas) << c.what;
}

// The XTest output turns units back into pixels by the same conversion: every display's
// area record must come back as the display's own first pixel, and its end as the display's
// last pixel (one short at most: origin and extent are each rounded toward zero).
TEST(DisplayList, AreaRecordsComeBackAsTheDisplaysPixels) {
  const std::vector<std::pair<const char*, std::vector<DisplayRect>>> desktops = {
      {"primary on the right", {{1024, 0, 2048, 768}, {0, 0, 1024, 768}}},
      {"three of odd sizes", {{0, 0, 1366, 768}, {1366, 0, 3286, 1080}, {3286, 0, 7126, 2160}}},
      {"one above, one below", {{0, 1080, 1920, 2160}, {0, 0, 1920, 1080}, {0, 2160, 1280, 3184}}},
      {"none at the origin", {{100, 50, 1124, 818}, {1124, 50, 2148, 818}}},
      {"largest sides", {{0, 0, 32767, 32767}, {32767, 0, 65534, 32767}}},
  };
  for (const auto& [what, rects] : desktops) {
    const DisplayList list = listOf(rects);
    const AreaUnit unit = areaUnit(list);
    for (size_t i = 0; i < list.count(); ++i) {
      const DisplayArea a = displayArea(list, i, unit);
      const DisplayRect& r = rects[i];
      const auto x = [&](int64_t units) { return protocol::unitsToPixels(units, unit.width); };
      const auto y = [&](int64_t units) { return protocol::unitsToPixels(units, unit.height); };
      // Origins must return exactly although they were cut on the way out: a left edge of 100 on a
      // 1024-wide unit is stored as 6399, which is 99.98 pixels and has to read as 100 again.
      EXPECT_EQ(x(a.originX), r.left) << what << ", display " << i + 1;
      EXPECT_EQ(y(a.originY), r.top) << what << ", display " << i + 1;
      // The end is origin plus extent, added in 64 bits so that the sum cannot overflow. For a
      // display ending at 1024 the last pixel is 1023, and 1022 is accepted too.
      EXPECT_LE(r.right - 1 - x(int64_t{a.originX} + a.extentX), 1) << what << ", display " << i + 1;
      EXPECT_LE(r.bottom - 1 - y(int64_t{a.originY} + a.extentY), 1) << what << ", display " << i + 1;
      // Never past the display's end, where the next display begins.
      EXPECT_LT(x(int64_t{a.originX} + a.extentX), r.right) << what << ", display " << i + 1;
      EXPECT_LT(y(int64_t{a.originY} + a.extentY), r.bottom) << what << ", display " << i + 1;
    }
  }
}

// One index byte and four 32-bit values make 17 bytes. -65535 is 0xFFFF0001 in two's complement,
// hence 01 00 FF FF; 65471 is 0xFFBF, hence BF FF 00 00.
TEST(DisplayList, RecordBytesAreLittleEndianWithTheIndexFirst) {
  const auto bytes = encodeDisplayArea({2, -65535, 1, 65471, 65449});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<uint8_t>{2, 0x01, 0x00, 0xFF, 0xFF, 1, 0, 0, 0, 0xBF, 0xFF, 0, 0, 0xA9, 0xFF, 0, 0}));
}

// The tenth add reports false and leaves the nine entries as they are. Lookups use the cleaned
// names, without the backslashes and dots that were passed in.
TEST(DisplayList, HoldsNineDisplaysWithTheirNamesCleaned) {
  DisplayList list;
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(list.add("\\\\.\\DISPLAY" + std::to_string(i), {i, 0, i + 1, 1}), i <= 9) << i;
  EXPECT_EQ(list.count(), 9);
  EXPECT_EQ(list.name(0), "DISPLAY1");
  EXPECT_EQ(list.find("DISPLAY9"), (DisplayRect{9, 0, 10, 1}));
  EXPECT_EQ(list.find("DISPLAY10"), std::nullopt);
  EXPECT_EQ(list.find("display1"), std::nullopt);  // names compare exactly

  // A plain name passes unchanged. In the long one the inner dots go as well, and 19 characters
  // remain beside the closing zero.
  DisplayList other;
  other.add("DISPLAY", {0, 0, 640, 480});
  other.add("\\\\.\\A.VERY.LONG.DISPLAY.NAME.INDEED", {});
  EXPECT_EQ(other.name(0), "DISPLAY");
  EXPECT_EQ(other.name(1), "AVERYLONGDISPLAYNAM");  // cut to its 20 bytes with the zero
  other.clear();
  EXPECT_EQ(other.count(), 0);
  EXPECT_EQ(other.find("DISPLAY"), std::nullopt);
}

// The low two bits carry the display number and the bits above them the layout: layout 2 with
// number 3 is 2 * 4 + 3 = 0x0B. A number above 3 keeps only its low bits, so 5 is sent as 1.
TEST(DisplayList, AskByteAndPresetLayouts) {
  struct Ask {
    uint8_t layout, number, byte;
  };
  for (const Ask& a : {Ask{0, 5, 0x01}, Ask{0, 3, 0x03}, Ask{1, 0, 0x04}, Ask{2, 3, 0x0B}, Ask{3, 3, 0x0F}})
    EXPECT_EQ(askByte(a.layout, a.number), a.byte) << int{a.layout} << "/" << int{a.number};

  // W is one display's full span. Layout 0 has no preset areas, 1 sets the displays side by side,
  // 2 stacks them, and 3 puts two in a row, with the third starting the next row at (0, W).
  constexpr int32_t W = kPointerSpan;
  EXPECT_EQ(layoutAreas(0, 3), std::vector<DisplayArea>{});
  EXPECT_EQ(layoutAreas(1, 3), (std::vector<DisplayArea>{{1, 0, 0, W, W}, {2, W, 0, W, W}, {3, 2 * W, 0, W, W}}));
  EXPECT_EQ(layoutAreas(2, 2), (std::vector<DisplayArea>{{1, 0, 0, W, W}, {2, 0, W, W, W}}));
  EXPECT_EQ(layoutAreas(3, 3), (std::vector<DisplayArea>{{1, 0, 0, W, W}, {2, W, 0, W, W}, {3, 0, W, W, W}}));
}

// The answer bytes are the touched flag, device number, display number and layout. A touch counts
// only with the flag set, all four bytes returned and a device number below the limit: with limit
// 8, 7 passes and 8 does not.
TEST(DisplayList, QueryAnswersNameTheTouchedController) {
  struct Case {
    std::vector<uint8_t> answer;
    uint32_t returned;
    uint8_t limit;
    bool touched;
  };
  const std::vector<Case> cases = {
      {{1, 2, 1, 0}, 4, 8, true},  {{0, 2, 1, 0}, 4, 8, false},    {{1, 2, 1, 0}, 3, 8, false},
      {{1, 7, 1, 0}, 4, 8, true},  {{1, 8, 1, 0}, 4, 8, false},    {{1, 3, 1, 2}, 4, 4, true},
      {{1, 4, 1, 2}, 4, 4, false}, {{1, 0xFF, 0, 0}, 4, 8, false},
  };
  for (const Case& c : cases) {
    // The returned count decides how much of the answer is valid, not the buffer's size; one case
    // holds four bytes but reports three and is refused.
    const auto t = judgeQueryAnswer(c.answer, c.returned, c.limit);
    ASSERT_EQ(t.has_value(), c.touched) << int{c.answer[1]} << " " << c.returned;
    if (t) {
      EXPECT_EQ((std::vector<uint8_t>{t->deviceNumber, t->number, t->layout}),
                (std::vector<uint8_t>{c.answer[1], c.answer[2], c.answer[3]}));
    }
  }
  // Takes apart the byte that askByte(2, 3) builds: 0x0B is 1011 in binary, with 11 as the number
  // 3 and 10 as the layout 2.
  EXPECT_EQ(displayNumberOf(0x0B), 3);
  EXPECT_EQ(layoutOf(0x0B), 2);
}

}  // namespace
}  // namespace tpx::api
