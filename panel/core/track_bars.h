// The tuning track bars of the settings window: which value each shows, its range, tick step
// and the text of its value label. A value read from the library outside a bar's range is
// shown at the nearest end, and that position is what a later "Save" sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tpx::panel {

enum class Bar {
  Sensitivity,
  DoubleClickSpeed,
  DoubleClickArea,
  RightClickTime,
  MeasureTime,
  MeasureDelay,
  InFocus,
  OutFocus
};

struct TrackBarDesign {
  Bar bar;
  const char* name;        // the track bar's object name
  const char* valueLabel;  // the label beside it
  const char* caption;
  int min, max, tick;
  int labelFactor;  // the label shows position x factor
  bool lowByte;     // the value read is a small number: only its low byte counts
};

inline constexpr std::array<TrackBarDesign, 8> kTrackBars = {{
    {Bar::Sensitivity, "TrackBar8", "Label21", "Sensitivity :", 0, 4, 1, 1, true},
    {Bar::DoubleClickSpeed, "TrackBar1", "Label6", "Double Click Speed :", 1, 10, 1, 100, true},
    {Bar::DoubleClickArea, "TrackBar2", "Label7", "Double Click Area :", 1, 6, 1, 1, true},
    {Bar::RightClickTime, "TrackBar3", "Label8", "Right Click Reponse :", 0, 1200, 100, 1, false},
    {Bar::MeasureTime, "TrackBar4", "Label13", "Meas. Time :", 5, 100, 5, 1, false},
    {Bar::MeasureDelay, "TrackBar5", "Label14", "Meas. Delay :", 10, 250, 10, 1, false},
    {Bar::InFocus, "TrackBar6", "Label15", "In-Focus :", 1, 25, 1, 1, false},
    {Bar::OutFocus, "TrackBar7", "Label16", "Out-Focus :", 0, 255, 10, 1, false},
}};

// The rows are in the order of Bar, so a bar's row is its index.
constexpr size_t barIndex(Bar bar) { return static_cast<size_t>(bar); }
constexpr bool rowsFollowBars() {
  for (size_t i = 0; i < kTrackBars.size(); ++i)
    if (barIndex(kTrackBars[i].bar) != i) return false;
  return true;
}
static_assert(rowsFollowBars());

inline const TrackBarDesign& trackBar(Bar bar) { return kTrackBars[barIndex(bar)]; }

// The position a bar takes for a value the library gave.
int barPosition(const TrackBarDesign& design, int32_t valueRead);

// The text of the value label at a position (no unit).
std::string barLabel(const TrackBarDesign& design, int position);

}  // namespace tpx::panel
