/*
 * Masks a value read, then clamps it to the bar: 0x105 for double click speed becomes 5, labelled
 * 500.
 */
#include "track_bars.h"

#include <algorithm>

namespace tpx::panel {

int barPosition(const TrackBarDesign& design, int32_t valueRead) {
  const int32_t value = design.lowByte ? (valueRead & 0xFF) : valueRead;
  return std::clamp<int32_t>(value, design.min, design.max);
}

std::string barLabel(const TrackBarDesign& design, int position) {
  return std::to_string(position * design.labelFactor);
}

}  // namespace tpx::panel
