/*
 * Turns one text message of a touch monitor into the line that watch prints. parseMonitorTouch()
 * reads the fields, and watchLine() formats them, asking pixelOf() for the pixel and its display
 * when displays are known. Nothing is kept between calls, so several reader threads can use these
 * functions at once.
 */
#include "watch_view.h"
#include "tpx/protocol/desktop_units.h"

#include <cstdint>
#include <cstdio>

namespace tpx::tpxctl {
namespace {

// The button flags of the driver's pointer records.
constexpr unsigned kLeftDown = 0x1, kLeftUp = 0x2, kRightDown = 0x4, kRightUp = 0x8;

std::string buttonText(unsigned flags) {
  static constexpr struct {
    unsigned flag;
    const char* name;
  } kNames[] = {{kLeftDown, "left-down"}, {kLeftUp, "left-up"}, {kRightDown, "right-down"}, {kRightUp, "right-up"}};
  std::string text;
  // Flags are joined with commas in the order of the table: 0x9 gives "left-down,right-up". Bits
  // not in the table are ignored.
  for (const auto& n : kNames)
    if (flags & n.flag) text += (text.empty() ? "" : ",") + std::string(n.name);
  return text.empty() ? "-" : text;
}

}  // namespace

std::optional<MonitorTouch> parseMonitorTouch(const std::string& text) {
  MonitorTouch t;
  int touching = 0, used = 0;
  // %n is not counted among the seven conversions. It stores how far the scan came, so comparing
  // it with the length refuses a message with anything after the buttons.
  if (std::sscanf(text.c_str(), "device=%d touching=%d raw=%d,%d absolute=%d,%d buttons=%x%n", &t.device, &touching,
                  &t.rawX, &t.rawY, &t.absoluteX, &t.absoluteY, &t.buttons, &used) != 7 ||
      static_cast<size_t>(used) != text.size())
    return std::nullopt;
  t.touching = touching != 0;
  return t;
}

PixelOn pixelOf(int absoluteX, int absoluteY, const std::vector<display::DisplayInfo>& displays) {
  if (displays.empty()) return {};
  std::vector<protocol::DesktopRect> rects;
  for (const auto& d : displays) rects.push_back({d.rect.left, d.rect.top, d.rect.right, d.rect.bottom});
  const protocol::AreaUnit unit = protocol::areaUnitOf(rects);
  PixelOn on;
  on.x = protocol::unitsToPixels(absoluteX, unit.width);
  on.y = protocol::unitsToPixels(absoluteY, unit.height);
  for (const auto& d : displays) {
    // The right and bottom edges are outside: a display from 0 to 1920 holds 0 to 1919, so a pixel
    // on the border of two neighbours belongs to one. Where displays overlap, the first in the
    // list wins.
    if (on.x >= d.rect.left && on.x < d.rect.right && on.y >= d.rect.top && on.y < d.rect.bottom) {
      on.display = d.deviceName;
      break;
    }
  }
  return on;
}

std::string watchLine(const std::string& name, const MonitorTouch& t,
                      const std::optional<std::vector<display::DisplayInfo>>& displays) {
  char head[160];
  // snprintf cuts an overlong name to fit head instead of writing past it.
  std::snprintf(head, sizeof head, "%s  %-4s  raw %4d %4d  absolute %5d %5d", name.c_str(), t.touching ? "down" : "up",
                t.rawX, t.rawY, t.absoluteX, t.absoluteY);
  std::string line = head;
  if (displays && !displays->empty()) {
    const PixelOn on = pixelOf(t.absoluteX, t.absoluteY, *displays);
    line += "  pixel " + std::to_string(on.x) + " " + std::to_string(on.y) + " on " +
            (on.display.empty() ? std::string("no display") : on.display);
  }
  return line + "  buttons " + buttonText(t.buttons);
}

}  // namespace tpx::tpxctl
