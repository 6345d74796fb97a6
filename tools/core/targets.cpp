#include "targets.h"

#include <array>
#include <cstddef>

namespace tpx::tools {

namespace {

constexpr int32_t kFull = 4096;
constexpr int32_t kNear = 128;           // 1/32 of the way in from an edge
constexpr int32_t kFar = kFull - kNear;  // 3968
constexpr int32_t kMiddle = kFull / 2;

constexpr std::array<Units, 9> kLinearityGrid = {{
    {kMiddle, kMiddle},  // centre
    {kFar, kMiddle},     // right middle
    {kFar, kNear},       // upper right
    {kMiddle, kNear},    // upper middle
    {kNear, kNear},      // upper left
    {kNear, kMiddle},    // left middle
    {kNear, kFar},       // lower left
    {kMiddle, kFar},     // lower middle
    {kFar, kFar},        // lower right
}};

}  // namespace

Units threePointTarget(uint8_t index, BasePoint base) {
  switch (index) {
    case 0: return {kFull - base.x, base.y};
    case 1: return {base.x, kFull - base.y};
    default: return {base.x, base.y};
  }
}

Pixel pixelOf(Units position, int32_t width, int32_t height) {
  return {static_cast<int32_t>((int64_t{width} * position.x) >> 12),
          static_cast<int32_t>((int64_t{height} * position.y) >> 12)};
}

Units linearityPoint(uint8_t index, uint8_t pointCount) {
  const size_t entry = pointCount == 5 ? size_t{2} * index : index;
  return entry < kLinearityGrid.size() ? kLinearityGrid[entry] : kLinearityGrid[0];
}

}  // namespace tpx::tools
