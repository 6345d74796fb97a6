#include "display_list.h"

#include <algorithm>
#include <limits>

#include "tpx/protocol/little_endian.h"

namespace tpx::api {
namespace {

// value * 65535 / unit, rounded toward zero; kept in 64 bits and clamped, so desktop
// coordinates of any size cannot overflow.
int32_t scaled(int64_t value, int32_t unit) {
  const int64_t v = value * kPointerSpan / unit;
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool DisplayList::add(std::string_view deviceName, const DisplayRect& rect) {
  if (count_ >= kCapacity) return false;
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

AreaUnit areaUnit(const DisplayList& list) {
  if (list.count() == 0) return {};
  DisplayRect unit = list.rect(0);
  for (size_t i = 0; i < list.count(); ++i) {
    if (list.rect(i).left == 0 && list.rect(i).top == 0) {
      unit = list.rect(i);
      break;
    }
  }
  const auto side = [](int64_t from, int64_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(to - from, 1, INT32_MAX));
  };
  return {side(unit.left, unit.right), side(unit.top, unit.bottom)};
}

DisplayArea displayArea(const DisplayList& list, size_t i, AreaUnit unit) {
  const DisplayRect& r = list.rect(i);
  return {static_cast<uint8_t>(i + 1), scaled(r.left, unit.width), scaled(r.top, unit.height),
          scaled(int64_t{r.right} - r.left - 1, unit.width), scaled(int64_t{r.bottom} - r.top - 1, unit.height)};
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
  if (returned != 4 || answer.size() < 4 || answer[0] != 1 || answer[1] >= deviceLimit) return std::nullopt;
  return TouchedDisplay{answer[1], answer[2], answer[3]};
}

}  // namespace tpx::api
