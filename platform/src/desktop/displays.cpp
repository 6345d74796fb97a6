#include "tpx/platform/desktop/displays.h"

#include <dlfcn.h>

// Last: Xlib defines macros (Success, None, Bool) that clash with ordinary names.
#include <X11/Xlib.h>

namespace tpx::display {
namespace {

// The part of libXrandr used here, bound at run time.
struct RRMonitorInfo {
  Atom name;
  Bool primary;
  Bool automatic;
  int noutput;
  int x, y, width, height;
  int mwidth, mheight;
  void* outputs;
};
using GetMonitorsFn = RRMonitorInfo* (*)(Display*, Window, Bool, int*);
using FreeMonitorsFn = void (*)(RRMonitorInfo*);
using SelectInputFn = void (*)(Display*, Window, int);
// RandR's event masks: screen change, CRTC change, output change.
constexpr int kChangeMasks = (1 << 0) | (1 << 1) | (1 << 2);

struct Xrandr {
  GetMonitorsFn getMonitors = nullptr;
  FreeMonitorsFn freeMonitors = nullptr;
  SelectInputFn selectInput = nullptr;
};

const Xrandr& xrandr() {
  static const Xrandr bound = [] {
    Xrandr x;
    // Loaded once for the process's life: libXrandr hooks the display's close, so
    // unloading it would leave XCloseDisplay calling into freed code.
    void* lib = ::dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return x;
    x.getMonitors = reinterpret_cast<GetMonitorsFn>(::dlsym(lib, "XRRGetMonitors"));
    x.freeMonitors = reinterpret_cast<FreeMonitorsFn>(::dlsym(lib, "XRRFreeMonitors"));
    x.selectInput = reinterpret_cast<SelectInputFn>(::dlsym(lib, "XRRSelectInput"));
    if (!x.getMonitors || !x.freeMonitors || !x.selectInput) x = {};
    return x;
  }();
  return bound;
}

// RandR's first event type on the connection; asked through Xlib, because libXrandr keeps
// (and never frees) a record for a server without it.
std::optional<int> randrEventBase(Display* dpy) {
  int opcode = 0, event = 0, error = 0;
  if (!xrandr().getMonitors || !XQueryExtension(dpy, "RANDR", &opcode, &event, &error)) return std::nullopt;
  return event;
}

std::vector<Monitor> monitorsOf(Display* dpy) {
  const Xrandr& x = xrandr();
  int count = 0;
  if (!randrEventBase(dpy)) return {};
  RRMonitorInfo* list = x.getMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  std::vector<Monitor> out;
  for (int i = 0; list && i < count; ++i)
    out.push_back({list[i].x, list[i].y, list[i].width, list[i].height, list[i].primary != 0});
  if (list) x.freeMonitors(list);
  return out;
}

}  // namespace

std::vector<DisplayInfo> displaysFrom(const std::vector<Monitor>& monitors, int32_t rootWidth, int32_t rootHeight) {
  if (monitors.empty()) return {{"DISPLAY", {0, 0, rootWidth, rootHeight}, true}};
  size_t first = monitors.size();
  for (size_t i = 0; i < monitors.size() && first == monitors.size(); ++i)
    if (monitors[i].primary) first = i;
  for (size_t i = 0; i < monitors.size() && first == monitors.size(); ++i)
    if (monitors[i].x == 0 && monitors[i].y == 0) first = i;
  if (first == monitors.size()) first = 0;

  std::vector<DisplayInfo> out;
  auto add = [&](const Monitor& m, bool primary) {
    out.push_back(
        {"\\\\.\\DISPLAY" + std::to_string(out.size() + 1), {m.x, m.y, m.x + m.width, m.y + m.height}, primary});
  };
  add(monitors[first], true);
  for (size_t i = 0; i < monitors.size(); ++i)
    if (i != first) add(monitors[i], false);
  return out;
}

std::vector<DisplayInfo> displaysOf(_XDisplay* connection) {
  Display* dpy = connection;
  // The root's size as the server has it now (the connection's copy is from connect time).
  XWindowAttributes root{};
  XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root);
  return displaysFrom(monitorsOf(dpy), root.width, root.height);
}

std::optional<int> watchDisplayChanges(_XDisplay* connection) {
  Display* dpy = connection;
  const auto base = randrEventBase(dpy);
  if (base) xrandr().selectInput(dpy, DefaultRootWindow(dpy), kChangeMasks);
  return base;
}

std::vector<Rect> rectsOf(const std::vector<DisplayInfo>& displays) {
  std::vector<Rect> rects;
  for (const auto& d : displays) rects.push_back(d.rect);
  return rects;
}

std::optional<std::vector<DisplayInfo>> enumerateDisplays() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::nullopt;
  auto list = displaysOf(dpy);
  XCloseDisplay(dpy);
  return list;
}

}  // namespace tpx::display
