/*
 * Turns desktop rectangles into the area records drivers receive. areaUnit derives one scale from
 * the whole list and displayArea applies it to each rectangle, so the list must be complete before
 * the unit is computed. encodeDisplayArea packs these records as well as the presets layoutAreas
 * makes without a list, and askByte and judgeQueryAnswer serve the two ends of an assignment by
 * touch.
 */
#include "display_list.h"

#include "tpx/protocol/little_endian.h"

namespace tpx::api {

bool DisplayList::add(std::string_view deviceName, const DisplayRect& rect) {
  if (count_ >= kCapacity) return false;
  // Built at 19 characters at most, leaving room for the zero: "\\.\DISPLAY1" is listed as
  // "DISPLAY1", the form find expects.
  std::string name;
  for (char c : deviceName)
    if (c != '\\' && c != '.' && name.size() + 1 < kNameRoom) name.push_back(c);
  names_[count_] = std::move(name);
  rects_[count_] = rect;
  ++count_;
  return true;
}

std::optional<DisplayRect> DisplayList::find(std::string_view name) const {
  for (size_t i = 0; i < count_; ++i)
    if (names_[i] == name) return rects_[i];
  return std::nullopt;
}

AreaUnit areaUnit(const DisplayList& list) { return protocol::areaUnitOf(list.rects()); }

DisplayArea displayArea(const DisplayList& list, size_t i, AreaUnit unit) {
  const DisplayRect& r = list.rect(i);
  using protocol::pixelsToUnits;
  // The 64-bit step keeps right - left from overflowing. With a unit width of 1920, left 1920 and
  // right 3840 give origin 65535 and extent 1919 * 65535 / 1920 = 65500.
  return {static_cast<uint8_t>(i + 1), pixelsToUnits(r.left, unit.width), pixelsToUnits(r.top, unit.height),
          pixelsToUnits(int64_t{r.right} - r.left - 1, unit.width),
          pixelsToUnits(int64_t{r.bottom} - r.top - 1, unit.height)};
}

std::array<uint8_t, 17> encodeDisplayArea(const DisplayArea& a) {
  std::array<uint8_t, 17> bytes{};
  bytes[0] = a.index;
  protocol::writeU32(bytes, 1, static_cast<uint32_t>(a.originX));
  protocol::writeU32(bytes, 5, static_cast<uint32_t>(a.originY));
  protocol::writeU32(bytes, 9, static_cast<uint32_t>(a.extentX));
  protocol::writeU32(bytes, 13, static_cast<uint32_t>(a.extentY));
  return bytes;
}

std::vector<DisplayArea> layoutAreas(uint8_t layout, uint8_t displays) {
  std::vector<DisplayArea> areas;
  if (layout < 1 || layout > 3) return areas;
  for (int32_t j = 0; j < displays; ++j) {
    DisplayArea a{static_cast<uint8_t>(j + 1), 0, 0, kPointerSpan, kPointerSpan};
    if (layout == 1) a.originX = j * kPointerSpan;
    if (layout == 2) a.originY = j * kPointerSpan;
    if (layout == 3) {
      // Odd j takes the right column and j / 2 is the row, so j = 3 lands at (65535, 65535).
      a.originX = j % 2 == 1 ? kPointerSpan : 0;
      a.originY = j / 2 * kPointerSpan;
    }
    areas.push_back(a);
  }
  return areas;
}

uint8_t askByte(uint8_t layout, uint8_t number) { return static_cast<uint8_t>(((layout & 3u) << 2) | (number & 3u)); }

std::optional<TouchedDisplay> judgeQueryAnswer(std::span<const uint8_t> answer, uint32_t returned,
                                               uint8_t deviceLimit) {
  // The size test comes before the indexing, so a short answer is never read past its end.
  if (returned != 4 || answer.size() < 4 || answer[0] != 1 || answer[1] >= deviceLimit) return std::nullopt;
  return TouchedDisplay{answer[1], answer[2], answer[3]};
}

}  // namespace tpx::api
