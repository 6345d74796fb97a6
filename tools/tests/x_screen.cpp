/*
 * Reads the root window's contents and sends key input over an Xlib connection that the caller
 * opens and keeps. Colour checks and PNG saving both fetch pixels with XGetImage and split them
 * through one helper, so they agree on what a colour is. No state is kept between calls.
 */
#include "x_screen.h"

#include <QImage>
#include <chrono>
#include <thread>
#include <vector>

// Last: Xlib's macros clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tpx::tools::testing {

namespace {

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0x0000A0 gives {0, 0,
// 160}. A visual with another channel layout would give wrong colours.
Rgb rgbOf(unsigned long pixel) {
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

}  // namespace

bool waitForColour(Display* dpy, int x, int y, int radius, std::initializer_list<Rgb> colours, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int side = 2 * radius + 1;
  do {
    // The whole square must lie on the screen, or the server answers with BadMatch: with radius 2,
    // x and y must be at least 2.
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x - radius, y - radius, static_cast<unsigned>(side),
                              static_cast<unsigned>(side), AllPlanes, ZPixmap);
    bool found = false;
    for (int i = 0; image && i < side && !found; ++i)
      for (int j = 0; j < side && !found; ++j) {
        const Rgb pixel = rgbOf(XGetPixel(image, i, j));
        for (const Rgb& c : colours) found = found || pixel == c;
      }
    if (image) XDestroyImage(image);
    if (found) return true;
    // The deadline is tested after the look, so even a timeout of 0 checks the screen once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool saveScreenshot(Display* dpy, const std::string& path) {
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &attrs);
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!image) return false;
  QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
  for (int y = 0; y < attrs.height; ++y)
    for (int x = 0; x < attrs.width; ++x) {
      const Rgb c = rgbOf(XGetPixel(image, x, y));
      out.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  XDestroyImage(image);
  return out.save(QString::fromStdString(path), "PNG");
}

void pressEscape(Display* dpy) {
  const KeyCode code = XKeysymToKeycode(dpy, XK_Escape);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  // Xlib buffers requests; without the flush the key events could stay in this process.
  XFlush(dpy);
}

std::vector<std::string> shownWindowNames(Display* dpy) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<std::string> names;
  // Gives the root's direct children only, bottom of the stack first, which is also the order of
  // the result.
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return names;
  const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable || attrs.override_redirect)
      continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name = "(none)";
    // The length counts 32-bit units, so at most 1024 bytes of a name are read. A missing property
    // still returns Success, with type None, and so keeps "(none)".
    if (XGetWindowProperty(dpy, children[i], netWmName, 0, 256, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        type != None)
      name.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    names.push_back(name);
  }
  if (children) XFree(children);
  return names;
}

}  // namespace tpx::tools::testing
