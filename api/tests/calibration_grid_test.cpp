// The calibration grid: where measured points go, how three and five points complete it,
// the frames that write it, and the plain calibration of a base point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration_grid.h"

namespace tpx::api {
namespace {

using Points = std::vector<GridPoint>;

// Plays a whole run: the count selects how the grid is completed, the index goes up from 0 with
// each point, and each point has to be accepted.
CalibrationGrid measure(uint8_t count, const Points& points) {
  CalibrationState s;
  s.pointCount = count;
  for (size_t i = 0; i < points.size(); ++i) {
    s.pointIndex = static_cast<uint8_t>(i);
    EXPECT_TRUE(takeGridPoint(s, points[i].x, points[i].y));
  }
  return s.grid;
}

// Slot 0 is the centre, the even slots 2 to 8 are the corners in touch order, and the odd slots
// are the side middles between neighbouring corners.
TEST(CalibrationGrid, FewPointsCompleteTheGrid) {
  struct Case {
    const char* what;
    uint8_t count;
    Points touched;
    CalibrationGrid expected;
  };
  // In the first case slot 1 lies between slots 8 and 2: (100, 3900) and (100, 100) give (100,
  // 2000). In the second, the three touches fill slots 2, 4 and 6, the missing corner in slot 8
  // completes the rectangle at (100, 3900), and the centre is halfway between opposite corners.
  // Nine points are stored as they come.
  const std::vector<Case> cases = {
      {"five points",
       5,
       {{2000, 2000}, {100, 100}, {3900, 100}, {3900, 3900}, {100, 3900}},
       {{{2000, 2000},
         {100, 2000},
         {100, 100},
         {2000, 100},
         {3900, 100},
         {3900, 2000},
         {3900, 3900},
         {2000, 3900},
         {100, 3900}}}},
      {"three points, A to B across",
       3,
       {{100, 100}, {3900, 100}, {3900, 3900}},
       {{{2000, 2000},
         {100, 2000},
         {100, 100},
         {2000, 100},
         {3900, 100},
         {3900, 2000},
         {3900, 3900},
         {2000, 3900},
         {100, 3900}}}},
      {"three points, A to B down",
       3,
       {{100, 100}, {100, 3900}, {3900, 3900}},
       {{{2000, 2000},
         {2000, 100},
         {100, 100},
         {100, 2000},
         {100, 3900},
         {2000, 3900},
         {3900, 3900},
         {3900, 2000},
         {3900, 100}}}},
      {"nine points",
       9,
       {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {17, 18}},
       {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {17, 18}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(measure(c.count, c.touched), c.expected) << c.what;
}

// Stops after three of the five points, since a finished grid would not show when each middle was
// filled in.
TEST(CalibrationGrid, FivePointsFillSideMiddlesAsTheCornersArrive) {
  CalibrationState s;
  s.pointCount = 5;
  const Points corners = {{2000, 2000}, {100, 100}, {3900, 100}};
  for (uint8_t i = 0; i < corners.size(); ++i) {
    s.pointIndex = i;
    takeGridPoint(s, corners[i].x, corners[i].y);
  }
  EXPECT_EQ(s.grid[3], (GridPoint{2000, 100}));  // between slots 2 and 4, after the third point
  EXPECT_EQ(s.grid[1], (GridPoint{}));           // slot 1 waits for the last corner
}

// 3 and 4 average 3.5 and give 3. In the second check the y sum is 131069, too large for 16 bits,
// and its half must still come out as 65534.
TEST(CalibrationGrid, MidpointsRoundDownAndDoNotOverflow) {
  EXPECT_EQ(midpoint({3, 3}, {4, 4}), (GridPoint{3, 3}));
  EXPECT_EQ(midpoint({65535, 65534}, {65535, 65535}), (GridPoint{65535, 65534}));
}

// Counts other than 3, 5 and 9 are refused here. An index at or past the count is still reported
// as taken but must store nothing; the seeded slot 4 would reveal a stray write or a cleared grid.
TEST(CalibrationGrid, OnlyALinearityRunTakesPointsAndOnlyIntoTheGrid) {
  struct Case {
    uint8_t count, index;
    bool taken;
  };
  for (const Case& c : {Case{0, 0, false}, Case{kThreePointRunCount, 1, false}, Case{7, 0, false}, Case{9, 9, true},
                        Case{5, 5, true}, Case{3, 3, true}, Case{9, 255, true}}) {
    CalibrationState s;
    s.pointCount = c.count;
    s.pointIndex = c.index;
    s.grid[4] = {7, 7};
    const CalibrationGrid before = s.grid;
    EXPECT_EQ(takeGridPoint(s, 1234, 2345), c.taken) << int{c.count} << "/" << int{c.index};
    EXPECT_EQ(s.grid, before) << int{c.count} << "/" << int{c.index};
  }
}

// Nine slots with x then y make 18 frames. Parameter numbers count in hexadecimal from 10, so
// frame 16, the x of slot 8, is 0x10 + 16 = 0x20.
TEST(CalibrationGrid, FramesWriteParameters10To21InSlotOrder) {
  CalibrationGrid grid{};
  grid[0] = {0x07D0, 0x0064};
  grid[8] = {0xABCD, 0x0F00};
  const auto frames = gridParameterFrames(grid);
  ASSERT_EQ(frames.size(), 18u);
  EXPECT_EQ(frames[0], (std::vector<uint8_t>{0x01, 0x53, 0x50, 0x31, 0x30, 0x30, 0x37, 0x44, 0x30, 0x0D}));
  // Drops the leading 0x01 and the closing 0x0D to compare the text alone.
  const auto text = [](const std::vector<uint8_t>& f) { return std::string(f.begin() + 1, f.end() - 1); };
  EXPECT_EQ(text(frames[1]), "SP110064");
  EXPECT_EQ(text(frames[2]), "SP120000");
  EXPECT_EQ(text(frames[16]), "SP20ABCD");
  EXPECT_EQ(text(frames[17]), "SP210F00");
}

TEST(CalibrationGrid, PlainCalibrationOfABasePoint) {
  // Entries 2, 3 and 4, counted from 0, take the first argument and the other three the second, so
  // a swapped pair shows up.
  EXPECT_EQ(plainCalibration(128, 3968), (std::array<int32_t, 6>{3968, 3968, 128, 128, 128, 3968}));
}

}  // namespace
}  // namespace tpx::api
