// Turns a raw 12-bit touch position into the absolute pointer position: three-point
// calibration with its base point, clamping, rotation, the Y turn-over of protocol type 3,
// and scaling into one area of the display table. Pure integer arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "touch_sample.h"

namespace tpx::driver {

struct Calibration {
  int32_t cp1x = 128, cp1y = 128;    // reading at the first target
  int32_t cp2x = 3968, cp2y = 3968;  // reading at the second target
  int32_t cp3x = 3968, cp3y = 128;   // reading at the third target
  int32_t bpx = 3968, bpy = 128;     // base point: the third target, in 1/4096 of the display

  bool operator==(const Calibration&) const = default;
};

// True when the three readings lie on one line, so the mapping's determinant is 0.
bool isDegenerate(const Calibration& c);

struct DisplayArea {
  int32_t originX = 0, originY = 0;
  int32_t extentX = 65535, extentY = 65535;

  bool operator==(const DisplayArea&) const = default;
};

// Nine entries, numbered 1 to 9 at the control interface (index 0 here is entry 1).
using DisplayTable = std::array<DisplayArea, 9>;
inline constexpr int kDisplayEntries = 9;

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The mapping of a raw point, in the order mapToAbsolute applies it: calibrated and clamped to
// 0..4095, rotated, then scaled into the display area. A degenerate calibration (one that
// was saved through the control interface with collinear readings) maps with the default
// calibration instead, so the mapping never divides by zero.
Point calibrate(const Calibration& c, int32_t x, int32_t y);
// Rotation 1, 2 or 3 (90, 180, 270 degrees); any other value leaves the point.
Point rotate(Point p, uint8_t rotation);
// Into the display area; computed in 64 bits, held to the 32-bit range.
Point scaleToDisplay(Point p, const DisplayArea& area);

struct MappingSettings {
  Calibration calibration;
  uint8_t rotation = 0;
  uint8_t protocolType = 0;
};

// All steps for one sample: the absolute position that goes into the pointer record.
Point mapToAbsolute(const MappingSettings& m, const TouchSample& s, const DisplayArea& area);

// The display parameter byte g of a controller (its parameter 9E).
struct DisplayPlacement {
  uint8_t layout = 0;    // 1 side by side, 2 one above the other, 3 two by two, 0 none
  uint8_t position = 0;  // 0 to 3: entry position + 1 of the display table
};
DisplayPlacement placementFromParameter(uint8_t g);
// Sets the table entry of the placement's position from its layout (layout 0: unchanged).
void applyPlacement(DisplayTable& table, DisplayPlacement p);

}  // namespace tpx::driver
