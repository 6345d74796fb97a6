/*
 * Checks the conversions between step numbers and milliseconds or pixels: a speed step is 100 ms,
 * 1099 ms rounds down to step 10, and steps 0 and 11 give 0.
 */
#include "double_click_values.h"

#include <gtest/gtest.h>

namespace tpx::api {
namespace {

TEST(DoubleClickValuesTest, StepsInRangeOnly) {
  EXPECT_EQ(speedStepToMs(0), 0);
  EXPECT_EQ(speedStepToMs(1), 100);
  EXPECT_EQ(speedStepToMs(10), 1000);
  EXPECT_EQ(speedStepToMs(11), 0);
  EXPECT_EQ(areaStepToPixels(0), 0);
  EXPECT_EQ(areaStepToPixels(6), 60);
  EXPECT_EQ(areaStepToPixels(7), 0);
  EXPECT_EQ(msToSpeedStep(500), 5);
  EXPECT_EQ(msToSpeedStep(1099), 10);
  EXPECT_EQ(pixelsToAreaStep(4, 4), 0);
  EXPECT_EQ(pixelsToAreaStep(30, 30), 3);
}
}  // namespace
}  // namespace tpx::api
