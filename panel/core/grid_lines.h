// The reference grid of the free-draw window: five horizontal and five vertical lines, the
// outer ones 1/32 of the size in from each edge, the band between them cut in four equal
// parts (the margin of the linearity tool's outer points). Integer division throughout.
#pragma once

#include <array>

namespace tpx::panel {

struct GridLines {
  std::array<int, 5> y;  // horizontal lines, top to bottom
  std::array<int, 5> x;  // vertical lines, left to right
};

GridLines gridLines(int width, int height);

}  // namespace tpx::panel
