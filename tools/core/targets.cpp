/*
 * Computes target positions in display units and scales them to window pixels, with no state kept
 * between calls.
 */
#include "targets.h"

#include <array>
#include <cstddef>

#include "tpx/protocol/linearity_grid.h"

namespace tpx::tools {

namespace {

constexpr int32_t kFull = protocol::kGridFull;

}  // namespace

Units threePointTarget(uint8_t index, BasePoint base) {
  switch (index) {
    case 0: return {kFull - base.x, base.y};
    case 1: return {base.x, kFull - base.y};
    default: return {base.x, base.y};
  }
}

Pixel pixelOf(Units position, int32_t width, int32_t height) {
  // Widening to 64 bits first keeps the product from overflowing; width 1920 and x 128 give 245760
  // >> 12 = 60.
  return {static_cast<int32_t>((int64_t{width} * position.x) >> 12),
          static_cast<int32_t>((int64_t{height} * position.y) >> 12)};
}

Units linearityPoint(uint8_t index, uint8_t pointCount) {
  // With 5 points, index 4 reads entry 8; an entry beyond the grid falls back to the first.
  const size_t entry = pointCount == 5 ? size_t{2} * index : index;
  const auto& grid = protocol::kLinearityTargets;
  const auto& target = entry < grid.size() ? grid[entry] : grid[0];
  return {target.x, target.y};
}

}  // namespace tpx::tools
