// What "tpxctl watch" prints for one message of the driver's touch monitor: the controller,
// down or up, the raw and absolute points, the pixel and the display it lies on, and the
// buttons. Pure: the displays come in from the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tpx/platform/desktop/displays.h"

namespace tpx::tpxctl {

// One monitor message as the driver sends it.
struct MonitorTouch {
  int device = 0;
  bool touching = false;
  int rawX = 0, rawY = 0;
  int absoluteX = 0, absoluteY = 0;
  unsigned buttons = 0;
};
// nullopt when the text is no touch message (a "dropped=N" note, say).
std::optional<MonitorTouch> parseMonitorTouch(const std::string& text);

// The pixel an absolute point lands on, as the pointer output places it (the one conversion
// of tpx/protocol/desktop_units.h: 65535 units span the display at (0, 0), whichever is the
// primary), and the display that holds it.
struct PixelOn {
  int x = 0, y = 0;
  std::string display;  // the display that holds the pixel, or "" when none does
};
PixelOn pixelOf(int absoluteX, int absoluteY, const std::vector<display::DisplayInfo>& displays);

// The printed line; without displays (no X server) the pixel is left out.
std::string watchLine(const std::string& name, const MonitorTouch& t,
                      const std::optional<std::vector<display::DisplayInfo>>& displays);

}  // namespace tpx::tpxctl
