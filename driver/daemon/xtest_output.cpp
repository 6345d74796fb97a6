#include <chrono>
#include <optional>

#include "pointer_outputs.h"
#include "tpx/platform/desktop/displays.h"
#include "tpx/protocol/desktop_units.h"

// Last: Xlib defines macros (Success, None, Bool) that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tpx::driver {
namespace {

// The pixels that make 65535 units on the server's desktop as it is now.
protocol::AreaUnit areaUnitOn(Display* dpy) {
  const auto rects = display::rectsOf(display::displaysOf(dpy));
  return protocol::areaUnitOf(rects);
}

// Xlib's handler for a lost connection is process-wide and ends the process by default;
// this one returns, and the per-display exit handler below marks the display as lost.
int quietIoError(Display*) { return 0; }

bool hasXtest(Display* dpy) {
  int event = 0, err = 0, major = 0, minor = 0;
  return XTestQueryExtension(dpy, &event, &err, &major, &minor);
}

// Survives the X server going away: records are dropped while it is gone, and the next
// record after it is back (tried at most once a second) reconnects. Follows the monitors:
// RandR's change notices wait on the connection, and the next record after one measures the
// desktop again.
class XtestOutput final : public PointerOutput {
 public:
  XtestOutput(Display* dpy, Logger log) : log_(std::move(log)) { attach(dpy); }
  ~XtestOutput() override { detach(); }

  void deliver(const PointerRecord& r) override {
    if (!dpy_ && !reconnect()) return;
    if (displaysChanged()) unit_ = areaUnitOn(dpy_);
    XTestFakeMotionEvent(dpy_, -1, protocol::unitsToPixels(r.lastX, unit_.width),
                         protocol::unitsToPixels(r.lastY, unit_.height), CurrentTime);
    struct Button {
      uint16_t flag;
      unsigned button;
      Bool press;
    };
    static constexpr Button kButtons[] = {
        {kLeftButtonDown, 1, True}, {kLeftButtonUp, 1, False}, {kRightButtonDown, 3, True}, {kRightButtonUp, 3, False}};
    for (const auto& b : kButtons)
      if (r.buttonFlags & b.flag) XTestFakeButtonEvent(dpy_, b.button, b.press, CurrentTime);
    XFlush(dpy_);
    if (lost_) {
      if (log_) log_(4, "the X server went away; pointer records are dropped until it is back");
      detach();
    }
  }

 private:
  static void onLost(Display*, void* self) { static_cast<XtestOutput*>(self)->lost_ = true; }

  // Takes the events that came since the last record; true when one was a RandR change.
  bool displaysChanged() {
    bool changed = false;
    while (!lost_ && XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (randrBase_ && display::isDisplayChange(ev.type, *randrBase_)) changed = true;
    }
    return changed;
  }

  void attach(Display* dpy) {
    dpy_ = dpy;
    lost_ = false;
    XSetIOErrorExitHandler(dpy_, &XtestOutput::onLost, this);
    randrBase_ = display::watchDisplayChanges(dpy_);
    unit_ = areaUnitOn(dpy_);
  }
  void detach() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }
  bool reconnect() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTry_) return false;
    nextTry_ = now + std::chrono::seconds(1);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    if (!hasXtest(dpy)) {
      XCloseDisplay(dpy);
      return false;
    }
    attach(dpy);
    if (log_) log_(6, "the X server is back; pointer records go to it again");
    return true;
  }

  Logger log_;
  Display* dpy_ = nullptr;        // null while the server is gone
  bool lost_ = false;             // set by Xlib's exit handler during a call on dpy_
  std::optional<int> randrBase_;  // RandR's first event type; none without RandR
  protocol::AreaUnit unit_;
  std::chrono::steady_clock::time_point nextTry_{};
};

}  // namespace

std::unique_ptr<PointerOutput> openXtest(Logger log, std::string& error) {
  XSetIOErrorHandler(quietIoError);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    error = "cannot open the X display (is $DISPLAY set?)";
    return nullptr;
  }
  if (!hasXtest(dpy)) {
    XCloseDisplay(dpy);
    error = "the X server has no XTest extension";
    return nullptr;
  }
  return std::make_unique<XtestOutput>(dpy, std::move(log));
}

}  // namespace tpx::driver
