// The nine targets of the linearity grid, in raw controller units (0 to 4095), in the order
// of the controller's table: entry 0 the centre, entries 1 to 8 once around the border
// starting at the right middle and going up. The targets lie 128 units in from the edges
// (1/32 of the way) and in the middle.
#pragma once

#include <array>
#include <cstdint>

namespace tpx::protocol {

struct GridTarget {
  int32_t x = 0, y = 0;
};

inline constexpr int32_t kGridFull = 4096;
inline constexpr int32_t kGridNear = kGridFull / 32;        // 128
inline constexpr int32_t kGridFar = kGridFull - kGridNear;  // 3968
inline constexpr int32_t kGridMiddle = kGridFull / 2;       // 2048

inline constexpr std::array<GridTarget, 9> kLinearityTargets = {{
    {kGridMiddle, kGridMiddle},  // centre
    {kGridFar, kGridMiddle},     // right middle
    {kGridFar, kGridNear},       // upper right
    {kGridMiddle, kGridNear},    // upper middle
    {kGridNear, kGridNear},      // upper left
    {kGridNear, kGridMiddle},    // left middle
    {kGridNear, kGridFar},       // lower left
    {kGridMiddle, kGridFar},     // lower middle
    {kGridFar, kGridFar},        // lower right
}};

}  // namespace tpx::protocol
