// The linearity calibration grid: nine raw controller points, filled one measured point at
// a time and completed by computation when only three or five points are touched, then
// written into the controller's parameters "10" to "21". Also the plain three-point
// calibration that belongs to a base point. Pure logic.
//
// Slot 0 is the centre; slots 1 to 8 run once around the border, the even slots being the
// corners and each odd slot the middle of the side between its two neighbours (slot 1
// between corners 8 and 2).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tpx::api {

struct GridPoint {
  uint16_t x = 0, y = 0;
  bool operator==(const GridPoint&) const = default;
};
using CalibrationGrid = std::array<GridPoint, 9>;

// The point count a three-point run leaves behind: no grid point is taken during it.
inline constexpr uint8_t kThreePointRunCount = 58;

// The calibration state of a process (all zero at first; nothing clears it between runs).
struct CalibrationState {
  uint8_t pointCount = 0;  // 3, 5 or 9 during a linearity run; 0 after it; 58 after a three-point run
  uint8_t pointIndex = 0;  // the point being measured, from 0
  CalibrationGrid grid{};
};

// ((a.x + b.x) / 2, (a.y + b.y) / 2) without overflow, halves rounded down.
GridPoint midpoint(GridPoint a, GridPoint b);

// From the three corners in slots 2, 4 and 6: the fourth corner, the side middles and the
// centre.
void completeFromThreeCorners(CalibrationGrid& grid);

// Puts a measured point into the slot the point count and index give, and completes the
// grid where that point allows it. True for a linearity count (3, 5 or 9), whether or not
// the index had a slot; false for any other count, which leaves the grid alone.
bool takeGridPoint(CalibrationState& state, uint16_t x, uint16_t y);

// The 18 "SP" frames that write the grid: slot 0 x to parameter 10, slot 0 y to 11, ...,
// slot 8 y to 21, each value as four upper-case hexadecimal digits.
std::vector<std::vector<uint8_t>> gridParameterFrames(const CalibrationGrid& grid);

// The calibration record (CP1 x, CP1 y, CP2 x, CP2 y, CP3 x, CP3 y) of the plain mapping
// that belongs to a base point: CP1 = (4096 - BPX, BPY), CP2 = (BPX, 4096 - BPY),
// CP3 = (BPX, BPY).
std::array<int32_t, 6> plainCalibration(int32_t bpx, int32_t bpy);

}  // namespace tpx::api
