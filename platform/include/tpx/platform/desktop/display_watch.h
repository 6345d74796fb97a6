// A wait for the desktop's monitors to change: a connection of its own to $DISPLAY on which
// RandR's change notices arrive. It wakes for nothing else (no timer).
#pragma once

#include <memory>

struct _XDisplay;

namespace tpx::display {

class DisplayWatch {
 public:
  // Null when no X server answers on $DISPLAY or the server has no RandR. Sets Xlib's
  // process-wide handler for a lost connection to one that returns (Xlib's own ends the
  // process), as the XTest output does.
  static std::unique_ptr<DisplayWatch> open();
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  enum class Wake { Monitors, Other, Lost };
  // Blocks until the monitors change (Monitors; the notices of one change, a screen, its
  // CRTCs and outputs, that have arrived by then count once), or until `other` is readable
  // when it is a descriptor (Other), or the X server went away (Lost).
  Wake wait(int other = -1);

 private:
  DisplayWatch(_XDisplay* dpy, int randrBase) : dpy_(dpy), randrBase_(randrBase) {}
  static void onLost(_XDisplay*, void* self);

  _XDisplay* dpy_;
  int randrBase_;
  bool lost_ = false;  // set by Xlib's exit handler during a call on dpy_
};

}  // namespace tpx::display
