/*
 * Presses and releases one key through the XTest extension, on a display connection opened for the
 * call and closed on each way out. The failures it reports all come before the first key event, so
 * they leave no key held down.
 */
#include "tpx/platform/desktop/key_tap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace tpx {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

KeySym keySym(KeyTap key) {
  switch (key) {
    case KeyTap::Space: return XK_space;
  }
  return NoSymbol;
}

}  // namespace

bool tapKey(KeyTap key, Clock& clock, Clock::Duration hold, std::string* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return fail("no X display to send key events to");
  int event = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event, &errorBase, &major, &minor))
    return fail("the X display has no XTest extension");
  const KeyCode code = XKeysymToKeycode(display.get(), keySym(key));
  if (code == 0) return fail("the X display's keyboard has no such key");
  XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
  // Sends the press now; left in Xlib's buffer, it would reach the server together with the
  // release and the hold would be lost.
  XFlush(display.get());
  clock.sleepFor(hold);
  XTestFakeKeyEvent(display.get(), code, False, CurrentTime);
  // Waits until the server has handled the release before the connection closes.
  XSync(display.get(), False);
  return true;
}

}  // namespace tpx
