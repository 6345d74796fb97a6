// How the simulated controller applies its linearity table to a touch. The table
// (parameters 10 to 21, x then y of each entry) holds nine readings, each the one the
// controller took at a target of the grid: entry 0 the centre, entries 1 to 8 once around
// the border starting at the right middle and going up (right middle, upper right, upper
// middle, upper left, left middle, lower left, lower middle, lower right). The targets lie
// 128 units in from the edges and in the middle (128, 2048, 3968). A reading is reported as
// the point it stands for: within the quarter of the grid that holds it, the reading's
// place between the quarter's four readings (bilinear) is carried over to the four
// targets. Pure.
#pragma once

#include <array>
#include <cstdint>

namespace tpx::sim {

struct GridReading {
  int x = 0, y = 0;
  bool operator==(const GridReading&) const = default;
};
using LinearityTable = std::array<GridReading, 9>;

// The target of each entry; as the factory table, it changes nothing.
const LinearityTable& linearityTargets();

// The point reported for a reading (clamped to 0..4095).
GridReading applyLinearity(const LinearityTable& table, int x, int y);

}  // namespace tpx::sim
