// Where the calibration tools put their targets: positions in 1/4096 of the display, and
// their pixels in a window that covers the display.
#pragma once

#include <cstdint>

#include "tpx/api/touch_library.h"

namespace tpx::tools {

// A position in 1/4096 of the display's width and height.
struct Units {
  int32_t x = 0, y = 0;
  bool operator==(const Units&) const = default;
};

struct Pixel {
  int32_t x = 0, y = 0;
  bool operator==(const Pixel&) const = default;
};

// The base point (BPX, BPY) in 1/4096 of the display, and the three targets.
using api::BasePoint;
using api::kThreePointTargets;

// Target 0, 1 or 2 of the three-point calibration: upper left, lower right and upper right
// with the driver's default base point (3968, 128).
Units threePointTarget(uint8_t index, BasePoint base);

// The pixel of a position in a window of the given size: (size × units) >> 12.
Pixel pixelOf(Units position, int32_t width, int32_t height);

// Point `index` of a linearity run of 5 or 9 points: 9 points run the grid in order (centre,
// then once around the border from the right middle); 5 take every second entry (centre
// and the four corners).
Units linearityPoint(uint8_t index, uint8_t pointCount);

}  // namespace tpx::tools
