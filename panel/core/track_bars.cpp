#include "track_bars.h"

#include <algorithm>

namespace tpx::panel {

const TrackBarSpec& trackBar(Bar bar) {
  for (const auto& spec : kTrackBars)
    if (spec.bar == bar) return spec;
  return kTrackBars.front();  // unreachable: every Bar has its row
}

int barPosition(const TrackBarSpec& spec, int32_t valueRead) {
  const int32_t value = spec.lowByte ? (valueRead & 0xFF) : valueRead;
  return std::clamp<int32_t>(value, spec.min, spec.max);
}

std::string barLabel(const TrackBarSpec& spec, int position) { return std::to_string(position * spec.labelFactor); }

}  // namespace tpx::panel
