// The displays a process knows and what the drivers are told about them: the display list
// (at most nine), the display area records in absolute pointer units, the ask byte, the
// query answer and the preset areas of a multi-monitor layout. Pure logic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tpx/protocol/desktop_units.h"

namespace tpx::api {

// A display's rectangle in desktop coordinates, right and bottom exclusive.
using DisplayRect = protocol::DesktopRect;

class DisplayList {
 public:
  static constexpr size_t kCapacity = 9;
  static constexpr size_t kNameRoom = 20;  // characters with the terminating zero

  void clear() { count_ = 0; }
  // Lists a display while there is room (false when full): its device name without any
  // '\' or '.', cut to fit its room.
  bool add(std::string_view deviceName, const DisplayRect& rect);

  uint8_t count() const { return count_; }
  const std::string& name(size_t index) const { return names_[index]; }
  const DisplayRect& rect(size_t index) const { return rects_[index]; }
  std::span<const DisplayRect> rects() const { return {rects_.data(), count_}; }
  // The first listed display with exactly this name (case-sensitive).
  std::optional<DisplayRect> find(std::string_view name) const;

 private:
  std::array<std::string, kCapacity> names_;
  std::array<DisplayRect, kCapacity> rects_{};
  uint8_t count_ = 0;
};

// The width and height that make one display 65535 units (protocol::areaUnitOf over the
// listed displays).
using protocol::AreaUnit;
AreaUnit areaUnit(const DisplayList& list);

// A display area record: index 1 to 9, origin X and Y, extent X and Y.
struct DisplayArea {
  uint8_t index = 0;
  int32_t originX = 0, originY = 0, extentX = 0, extentY = 0;
  bool operator==(const DisplayArea&) const = default;
};
using protocol::kPointerSpan;

// The record of listed display i (from 0): left * 65535 / W, top * 65535 / H,
// (right - left - 1) * 65535 / W, (bottom - top - 1) * 65535 / H, rounded toward zero.
DisplayArea displayArea(const DisplayList& list, size_t i, AreaUnit unit);
// The 17 bytes sent to a driver: the index, then the four values little-endian.
std::array<uint8_t, 17> encodeDisplayArea(const DisplayArea& area);

// The preset areas a multi-monitor layout gives n displays before an ask: layout 1 side
// by side, layout 2 one above the other, layout 3 two columns; each display 65535 units
// wide and high. Layout 0 (or any other) gives none.
std::vector<DisplayArea> layoutAreas(uint8_t layout, uint8_t displays);

// The byte that arms the drivers: bits 0-1 the display number, bits 2-3 the layout.
uint8_t askByte(uint8_t layout, uint8_t number);

// What a driver answers a display query: touched, the touched controller's device number,
// and the display number and layout of the ask.
struct TouchedDisplay {
  uint8_t deviceNumber = 0, number = 0, layout = 0;
};
// The answer of a touch since the ask, with a device number below `deviceLimit`.
std::optional<TouchedDisplay> judgeQueryAnswer(std::span<const uint8_t> answer, uint32_t returned, uint8_t deviceLimit);

// The display number and layout in the high byte of parameter "9E".
inline uint8_t displayNumberOf(uint8_t high) { return high & 3u; }
inline uint8_t layoutOf(uint8_t high) { return (high >> 2) & 3u; }

}  // namespace tpx::api
