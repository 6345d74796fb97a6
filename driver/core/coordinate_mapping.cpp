/*
 * Maps a raw touch position to an absolute pointer position. mapToAbsolute runs the chain:
 * calibrate brings the reading into 0 to 4095, rotate turns it within that range, and
 * scaleToDisplay stretches it over one display area. Separately, placementFromParameter unpacks a
 * parameter byte and applyPlacement writes the matching area into the display table. No state is
 * kept between calls.
 */
#include "coordinate_mapping.h"

#include <algorithm>
#include <limits>

namespace tpx::driver {
namespace {

// 32-bit signed arithmetic that wraps as the hardware does instead of being undefined;
// values written unchecked through the control interface may be anything.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t sub32(int32_t a, int32_t b) { return wrap(static_cast<int64_t>(a) - b); }
int32_t mul32(int32_t a, int32_t b) { return wrap(static_cast<int64_t>(a) * b); }

// Twice the signed area of the target triangle, modulo 2^32, so a true value that is a multiple of
// 2^32 counts as degenerate too.
int32_t determinant(const Calibration& c) {
  const int32_t x1 = sub32(c.cp1x, c.cp3x), y1 = sub32(c.cp1y, c.cp3y);
  const int32_t x2 = sub32(c.cp2x, c.cp3x), y2 = sub32(c.cp2y, c.cp3y);
  return sub32(mul32(x1, y2), mul32(x2, y1));
}

int32_t clamp4095(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 4095)); }

int32_t saturate32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool isDegenerate(const Calibration& c) { return determinant(c) == 0; }

Point calibrate(const Calibration& given, int32_t x, int32_t y) {
  static const Calibration kDefaults;
  const int32_t d0 = determinant(given);
  const Calibration& c = d0 == 0 ? kDefaults : given;
  const int32_t d = d0 == 0 ? determinant(kDefaults) : d0;

  const int32_t x1 = sub32(c.cp1x, c.cp3x), y1 = sub32(c.cp1y, c.cp3y);
  const int32_t x2 = sub32(c.cp2x, c.cp3x), y2 = sub32(c.cp2y, c.cp3y);
  const int32_t dx = sub32(x, c.cp3x), dy = sub32(y, c.cp3y);
  const int32_t nx = sub32(mul32(y2, dx), mul32(x2, dy));
  const int32_t ny = sub32(mul32(x1, dy), mul32(y1, dx));
  // Signed distance from the base point to its mirror image in the range. With the defaults fx is
  // 4095 - 7936 = -3841, so a reading of x = 128 comes out as 3968 - 3841 = 127.
  const int32_t fx = sub32(4095, mul32(2, c.bpx));
  const int32_t fy = sub32(4095, mul32(2, c.bpy));
  // Both products fit in 64 bits, and truncating division cannot overflow with |d| >= 1.
  const int64_t qx = static_cast<int64_t>(nx) * fx / d;
  const int64_t qy = static_cast<int64_t>(ny) * fy / d;
  return {clamp4095(c.bpx + qx), clamp4095(c.bpy + qy)};
}

Point rotate(Point p, uint8_t rotation) {
  switch (rotation) {
    case 1: return {4095 - p.y, p.x};
    case 2: return {4095 - p.x, 4095 - p.y};
    case 3: return {p.y, 4095 - p.x};
    default: return p;
  }
}

Point scaleToDisplay(Point p, const DisplayArea& a) {
  // Multiplying before dividing keeps the precision: with the default area, 2048 gives 134215680 /
  // 4095 = 32775 and 4095 reaches the full 65535.
  return {saturate32(static_cast<int64_t>(p.x) * a.extentX / 4095 + a.originX),
          saturate32(static_cast<int64_t>(p.y) * a.extentY / 4095 + a.originY)};
}

Point mapToAbsolute(const MappingSettings& m, const TouchSample& s, const DisplayArea& area) {
  Point p = rotate(calibrate(m.calibration, s.x, s.y), m.rotation);
  // This follows the rotation, so it flips the Y of the rotated point, not of the reading.
  if (s.format == ReportFormat::FiveByte && m.protocolType == 3) p.y = 4095 - p.y;
  return scaleToDisplay(p, area);
}

// For example, 0x0D is layout 3 and position 1, for which applyPlacement sets the origin (65535,
// 0).
DisplayPlacement placementFromParameter(uint8_t g) {
  return {static_cast<uint8_t>((g >> 2) & 3), static_cast<uint8_t>(g & 3)};
}

void applyPlacement(DisplayTable& table, DisplayPlacement p) {
  DisplayArea& e = table[p.position];
  const int32_t pos = p.position;
  switch (p.layout) {
    case 1: e = {pos * 65535, 0, 65535, 65535}; break;
    case 2: e = {0, pos * 65535, 65535, 65535}; break;
    case 3: e = {(pos & 1) ? 65535 : 0, pos >= 2 ? 65535 : 0, 65535, 65535}; break;
    default: break;
  }
}

}  // namespace tpx::driver
