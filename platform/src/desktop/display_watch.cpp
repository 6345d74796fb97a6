#include "tpx/platform/desktop/display_watch.h"

#include <poll.h>

#include <cerrno>

#include "tpx/platform/desktop/displays.h"

// Last: Xlib defines macros (Success, None, Bool) that clash with ordinary names.
#include <X11/Xlib.h>

namespace tpx::display {
namespace {
// Xlib's handler for a lost connection is process-wide and ends the process by default;
// this one returns, and the watch's exit handler marks the connection as lost.
int quietIoError(Display*) { return 0; }
}  // namespace

std::unique_ptr<DisplayWatch> DisplayWatch::open() {
  XSetIOErrorHandler(quietIoError);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return nullptr;
  const auto base = watchDisplayChanges(dpy);
  if (!base) {
    XCloseDisplay(dpy);
    return nullptr;
  }
  std::unique_ptr<DisplayWatch> watch(new DisplayWatch(dpy, *base));
  XSetIOErrorExitHandler(dpy, &DisplayWatch::onLost, watch.get());
  return watch;
}

DisplayWatch::~DisplayWatch() { XCloseDisplay(dpy_); }

void DisplayWatch::onLost(_XDisplay*, void* self) { static_cast<DisplayWatch*>(self)->lost_ = true; }

DisplayWatch::Wake DisplayWatch::wait(int other) {
  for (;;) {
    // XPending reads what the socket holds; at its end Xlib's exit handler marks the loss.
    while (!lost_ && XPending(dpy_) == 0) {
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {other, POLLIN, 0}};
      const int n = ::poll(fds, other >= 0 ? 2 : 1, -1);
      if (n < 0 && errno != EINTR) return Wake::Lost;
      if (n > 0 && fds[1].revents != 0) return Wake::Other;
    }
    if (lost_) return Wake::Lost;
    bool changed = false;
    while (!lost_ && XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (isDisplayChange(ev.type, randrBase_)) changed = true;
    }
    if (changed) return Wake::Monitors;
  }
}

}  // namespace tpx::display
