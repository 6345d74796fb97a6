/*
 * Turns measured points into a full nine-point grid, and the grid into controller commands.
 * takeGridPoint chooses the slot from the count and index in the caller's state and derives the
 * other slots once their neighbours are in. Derived slots use whatever the corners hold, so points
 * must arrive in index order. Nothing here locks; callers sharing a state must do so.
 */
#include "calibration_grid.h"

#include <cstdio>
#include <cstdlib>

#include "command_frames.h"

namespace tpx::api {
namespace {

constexpr int kRawSpan = 4096;

int distance(uint16_t a, uint16_t b) { return std::abs(int{a} - int{b}); }

uint16_t half(uint32_t sum) { return static_cast<uint16_t>(sum / 2u); }

}  // namespace

GridPoint midpoint(GridPoint a, GridPoint b) { return {half(uint32_t{a.x} + b.x), half(uint32_t{a.y} + b.y)}; }

// Corners (100,100), (900,100), (900,700) give the fourth (100,700) and the centre (500,400).
void completeFromThreeCorners(CalibrationGrid& g) {
  const GridPoint a = g[2], b = g[4], c = g[6];
  // The fourth corner: A to B runs either across or down the screen.
  g[8] = distance(b.x, a.x) >= distance(b.y, a.y) ? GridPoint{a.x, c.y} : GridPoint{c.x, a.y};
  g[3] = midpoint(g[2], g[4]);
  g[5] = midpoint(g[4], g[6]);
  g[7] = midpoint(g[6], g[8]);
  g[1] = midpoint(g[2], g[8]);
  // Each centre coordinate comes from the opposite side middles that lie closer together in it, so
  // a grid turned by 90 degrees works too.
  if (distance(g[5].x, g[1].x) < distance(g[5].y, g[1].y))
    g[0] = {half(uint32_t{g[1].x} + g[5].x), half(uint32_t{g[3].y} + g[7].y)};
  else
    g[0] = {half(uint32_t{g[3].x} + g[7].x), half(uint32_t{g[1].y} + g[5].y)};
}

bool takeGridPoint(CalibrationState& s, uint16_t x, uint16_t y) {
  const GridPoint p{x, y};
  const unsigned index = s.pointIndex;
  auto& g = s.grid;
  switch (s.pointCount) {
    case 9:
      if (index <= 8) g[index] = p;
      return true;
    case 5:
      if (index > 4) return true;
      // Index 1 to 4 goes to slot 2, 4, 6, 8. From index 2 on, the side behind the new corner can
      // be halved; index 4 also closes the ring at slot 1.
      g[2 * index] = p;  // the centre, then the corners in ring order
      if (index >= 2) g[2 * index - 1] = midpoint(g[2 * index - 2], g[2 * index]);
      if (index == 4) g[1] = midpoint(g[2], g[8]);
      return true;
    case 3:
      if (index > 2) return true;
      g[2 + 2 * index] = p;  // three corners in ring order
      if (index == 2) completeFromThreeCorners(g);
      return true;
    default: return false;
  }
}

std::vector<std::vector<uint8_t>> gridParameterFrames(const CalibrationGrid& grid) {
  std::vector<std::vector<uint8_t>> frames;
  for (unsigned s = 0; s < grid.size(); ++s) {
    for (const auto& [parameter, value] : {std::pair{0x10u + 2 * s, grid[s].x}, std::pair{0x11u + 2 * s, grid[s].y}}) {
      char text[16];
      std::snprintf(text, sizeof text, "SP%02X%04X", parameter, static_cast<unsigned>(value));
      frames.push_back(frame(text));
    }
  }
  return frames;
}

std::array<int32_t, 6> plainCalibration(int32_t bpx, int32_t bpy) {
  return {kRawSpan - bpx, bpy, bpx, kRawSpan - bpy, bpx, bpy};
}

}  // namespace tpx::api
