// Absolute pointer units and desktop pixels: the one conversion between them, used where
// the display areas are measured (the API library) and where a pointer record becomes a
// pixel (the XTest output).
//
// Desktop pixel (0, 0) is absolute unit (0, 0), and 65535 units span the width (height) of
// one display: the first listed display at (0, 0), or the first listed display when none is
// there. A display at (1024, 0) of a desktop whose display at (0, 0) is 1024 pixels wide
// starts at unit 65535, whichever display is the primary. Pure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

namespace tpx::protocol {

inline constexpr int32_t kPointerSpan = 65535;

// A display's rectangle in desktop pixels, right and bottom exclusive.
struct DesktopRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DesktopRect&) const = default;
};

// The pixels that make 65535 units; a side below 1 counts as 1, so no desktop divides by zero.
struct AreaUnit {
  int32_t width = 1, height = 1;
  bool operator==(const AreaUnit&) const = default;
};

inline AreaUnit areaUnitOf(std::span<const DesktopRect> displays) {
  if (displays.empty()) return {};
  const DesktopRect* unit = &displays.front();
  for (const auto& d : displays) {
    if (d.left == 0 && d.top == 0) {
      unit = &d;
      break;
    }
  }
  const auto side = [](int64_t from, int64_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(to - from, 1, std::numeric_limits<int32_t>::max()));
  };
  return {side(unit->left, unit->right), side(unit->top, unit->bottom)};
}

namespace detail {
inline int32_t clampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
// a / b rounded toward minus infinity, b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace detail

// Pixels along a side `unitSide` pixels long, in units: rounded toward zero (the display
// area records' rule), held to the 32-bit range.
inline int32_t pixelsToUnits(int64_t pixels, int32_t unitSide) {
  return detail::clampToInt32(pixels * kPointerSpan / std::max(unitSide, 1));
}

// Units back to a pixel: the pixel whose range of units holds the value, so for pixels at
// or after the origin the pixel a unit value was measured from comes back.
inline int32_t unitsToPixels(int64_t units, int32_t unitSide) {
  const int64_t side = std::max(unitSide, 1);
  return detail::clampToInt32(detail::floorDiv((units + 1) * side - 1, kPointerSpan));
}

}  // namespace tpx::protocol
