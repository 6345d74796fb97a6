#include <dlfcn.h>

#include "pointer_outputs.h"

// Last: Xlib defines macros (Success, None, Bool) that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tpx::driver {
namespace {

// The part of libXrandr used here, bound at run time as the multi-monitor functions are.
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

struct Rect {
  int x = 0, y = 0, width = 1, height = 1;
};

// The primary monitor (the first one when none is marked), or the whole screen without RandR.
Rect primaryMonitor(Display* dpy) {
  Rect r{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
  void* lib = ::dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return r;
  auto getMonitors = reinterpret_cast<GetMonitorsFn>(::dlsym(lib, "XRRGetMonitors"));
  auto freeMonitors = reinterpret_cast<FreeMonitorsFn>(::dlsym(lib, "XRRFreeMonitors"));
  int count = 0;
  RRMonitorInfo* monitors = getMonitors && freeMonitors ? getMonitors(dpy, DefaultRootWindow(dpy), True, &count) : nullptr;
  if (monitors && count > 0) {
    int pick = 0;
    for (int i = 0; i < count; ++i)
      if (monitors[i].primary) pick = i;
    r = {monitors[pick].x, monitors[pick].y, monitors[pick].width, monitors[pick].height};
  }
  if (monitors) freeMonitors(monitors);
  ::dlclose(lib);
  return r;
}

class XtestOutput final : public PointerOutput {
 public:
  explicit XtestOutput(Display* dpy) : dpy_(dpy), primary_(primaryMonitor(dpy)) {}
  ~XtestOutput() override { XCloseDisplay(dpy_); }

  void deliver(const PointerRecord& r) override {
    // 65535 absolute units span the primary monitor; further areas lie beyond it.
    const auto px = static_cast<int>(primary_.x + static_cast<int64_t>(r.lastX) * primary_.width / 65536);
    const auto py = static_cast<int>(primary_.y + static_cast<int64_t>(r.lastY) * primary_.height / 65536);
    XTestFakeMotionEvent(dpy_, -1, px, py, CurrentTime);
    struct Button { uint16_t flag; unsigned button; Bool press; };
    static constexpr Button kButtons[] = {{kLeftButtonDown, 1, True}, {kLeftButtonUp, 1, False},
                                          {kRightButtonDown, 3, True}, {kRightButtonUp, 3, False}};
    for (const auto& b : kButtons)
      if (r.buttonFlags & b.flag) XTestFakeButtonEvent(dpy_, b.button, b.press, CurrentTime);
    XFlush(dpy_);
  }

 private:
  Display* dpy_;
  Rect primary_;
};

}  // namespace

std::unique_ptr<PointerOutput> openXtest(std::string& error) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    error = "cannot open the X display (is $DISPLAY set?)";
    return nullptr;
  }
  int event = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &err, &major, &minor)) {
    XCloseDisplay(dpy);
    error = "the X server has no XTest extension";
    return nullptr;
  }
  return std::make_unique<XtestOutput>(dpy);
}

}  // namespace tpx::driver
