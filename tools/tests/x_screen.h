// What the tools' end-to-end tests see and do on the X server: pixel colours of the root
// window, screenshots as PNG files, and the Esc key through XTest.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct _XDisplay;

namespace tpx::tools::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Waits until one pixel of the square of `radius` around (x, y) has one of the colours.
bool waitForColour(_XDisplay* dpy, int x, int y, int radius, std::initializer_list<Rgb> colours, int timeoutMs);
// Saves the root window as a PNG file; false when it cannot.
bool saveScreenshot(_XDisplay* dpy, const std::string& path);
// The _NET_WM_NAME of every shown top-level window that a window manager would manage
// (override-redirect windows left out); "(none)" for a window without one.
std::vector<std::string> shownWindowNames(_XDisplay* dpy);
// Presses and releases Esc (it goes to the window with the keyboard focus).
void pressEscape(_XDisplay* dpy);

}  // namespace tpx::tools::testing
