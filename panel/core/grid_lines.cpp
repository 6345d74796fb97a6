#include "grid_lines.h"

namespace tpx::panel {

std::array<int, 5> gridPositions(int size) {
  const int margin = size / 32;
  return {margin - 1, size / 4 + margin / 2 - 1, size / 2 - 1, size - size / 4 - 1 - margin / 2, size - margin - 1};
}

GridLines gridLines(int width, int height) { return {gridPositions(height), gridPositions(width)}; }

}  // namespace tpx::panel
