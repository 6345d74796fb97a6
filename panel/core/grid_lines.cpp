#include "grid_lines.h"

namespace tpx::panel {

namespace {

// The lines' positions along a side of `size` pixels.
std::array<int, 5> gridPositions(int size) {
  const int margin = size / 32;
  return {margin - 1, size / 4 + margin / 2 - 1, size / 2 - 1, size - size / 4 - 1 - margin / 2, size - margin - 1};
}

}  // namespace

GridLines gridLines(int width, int height) { return {gridPositions(height), gridPositions(width)}; }

}  // namespace tpx::panel
