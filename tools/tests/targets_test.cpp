/*
 * Checks where the calibration targets lie, in units of 0 to 4096 across the screen, and which
 * pixels they fall on.
 */
#include "targets.h"

#include <gtest/gtest.h>

#include <vector>

namespace tpx::tools {
namespace {

// A target lies at the base point or at 4096 minus it. On 1920x1080, 4096 - 3968 = 128 gives x =
// 1920 * 128 / 4096 = 60, and y = 33.75 is rounded down to 33.
TEST(Targets, ThreePointPixelsForTheDefaultBasePoint) {
  const BasePoint base{3968, 128};
  struct Case {
    int32_t width, height;
    std::vector<Pixel> pixels;  // targets 0, 1, 2
  };
  for (const Case& c :
       {Case{1920, 1080, {{60, 33}, {1860, 1046}, {1860, 33}}}, Case{1024, 768, {{32, 24}, {992, 744}, {992, 24}}}}) {
    for (uint8_t i = 0; i < kThreePointTargets; ++i)
      EXPECT_EQ(pixelOf(threePointTarget(i, base), c.width, c.height), c.pixels[i])
          << c.width << "x" << c.height << " target " << int{i};
  }
}

TEST(Targets, ABasePointOfZeroPutsTheTargetsOnTheEdges) {
  EXPECT_EQ(threePointTarget(0, {}), (Units{4096, 0}));
  EXPECT_EQ(threePointTarget(1, {}), (Units{0, 4096}));
  EXPECT_EQ(threePointTarget(2, {}), (Units{0, 0}));
  EXPECT_EQ(pixelOf({4096, 4096}, 1024, 768), (Pixel{1024, 768}));
}

// Nine points start at the centre, then go from the right middle counter-clockwise to the lower
// right. Five points are entries 0, 2, 4, 6 and 8 of that list.
TEST(Targets, LinearityGridOrder) {
  const std::vector<Units> nine = {{2048, 2048}, {3968, 2048}, {3968, 128},  {2048, 128}, {128, 128},
                                   {128, 2048},  {128, 3968},  {2048, 3968}, {3968, 3968}};
  for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(linearityPoint(i, 9), nine[i]) << int{i};
  // Centre, upper right, upper left, lower left, lower right.
  const std::vector<Units> five = {{2048, 2048}, {3968, 128}, {128, 128}, {128, 3968}, {3968, 3968}};
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(linearityPoint(i, 5), five[i]) << int{i};
}

}  // namespace
}  // namespace tpx::tools
