// The displays of the desktop: the RandR monitors of the X server on $DISPLAY, libXrandr
// bound at run time. Primary first (when none is flagged primary, the one at (0, 0)
// first), then the others in RandR's order; device names \\.\DISPLAY1, \\.\DISPLAY2, ...
// in that order. A server without RandR monitors is one display, the root window, named
// "DISPLAY". No X server: the enumeration fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tpx/protocol/desktop_units.h"

struct _XDisplay;  // Xlib's Display, kept out of this header (its macros clash)

namespace tpx::display {

using Rect = protocol::DesktopRect;  // right and bottom exclusive

struct DisplayInfo {
  std::string deviceName;  // "\\.\DISPLAY1", or "DISPLAY" for the single-display desktop
  Rect rect;
  bool primary = false;
  bool operator==(const DisplayInfo&) const = default;
};

// A RandR monitor as the server lists it.
struct Monitor {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};

// The display list from the monitors in RandR's order; no monitors gives the single
// display of the root window's size. Pure.
std::vector<DisplayInfo> displaysFrom(const std::vector<Monitor>& monitors, int32_t rootWidth, int32_t rootHeight);

// The displays of an open connection (the caller keeps it).
std::vector<DisplayInfo> displaysOf(_XDisplay* connection);

// Asks for RandR's change notices (screen, CRTC, output) on the connection's root window.
// The first event type of RandR on this connection, or nullopt for a server without RandR.
std::optional<int> watchDisplayChanges(_XDisplay* connection);
// Whether an event of this type (XEvent::type) is a RandR change notice.
inline bool isDisplayChange(int eventType, int randrEventBase) {
  return eventType == randrEventBase || eventType == randrEventBase + 1;  // screen change, or RRNotify
}

// The rectangles of a display list, in its order.
std::vector<Rect> rectsOf(const std::vector<DisplayInfo>& displays);

// Opens $DISPLAY, lists its displays and closes it again; nullopt when no X server answers.
std::optional<std::vector<DisplayInfo>> enumerateDisplays();

}  // namespace tpx::display
