// Key taps through XTest, seen by an X client whose window has the focus.
#include "tpx/platform/key_tap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tpx/testing/sandbox.h"
#include "tpx/testing/x_server.h"

namespace tpx {
namespace {

using tpx::testing::XServer;

// The test acts as an ordinary X client: it opens a window, gives it the focus and then reads back
// the key events that the tap produced through the server.
TEST(KeyTap, FocusedWindowGetsOnePressAndOneReleaseHeldApart) {
  tpx::testing::Sandbox sandbox;
  auto x = XServer::start(sandbox, XServer::Kind::Xvfb);
  if (!x) GTEST_SKIP() << "no Xvfb";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask);
  XMapWindow(d, w);
  // The server must have handled the mapping before the focus is set, since X refuses the focus to
  // a window that isn't viewable. The second sync makes sure the focus is in place before the key
  // is tapped.
  XSync(d, False);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);

  std::string error;
  ASSERT_TRUE(tapKey(KeyTap::Space, Clock::real(), std::chrono::milliseconds(100), &error)) << error;

  std::vector<XKeyEvent> keys;
  // Up to 250 rounds of 20 ms, five seconds in all, with a check that doesn't block.
  for (int i = 0; i < 250 && keys.size() < 2; ++i) {
    XEvent e;
    while (XCheckWindowEvent(d, w, KeyPressMask | KeyReleaseMask, &e)) keys.push_back(e.xkey);
    if (keys.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].type, KeyPress);
  EXPECT_EQ(keys[1].type, KeyRelease);
  for (XKeyEvent& k : keys) EXPECT_EQ(XLookupKeysym(&k, 0), static_cast<KeySym>(XK_space));
  // Event times are the server's, in milliseconds; 90 leaves 10 ms of slack on the 100 asked for.
  EXPECT_GE(keys[1].time - keys[0].time, 90u) << "held for the time asked";
  XCloseDisplay(d);
}

TEST(KeyTap, NoDisplayIsSaid) {
  const char* display = std::getenv("DISPLAY");
  // Copied because the pointer from getenv may no longer be valid once the variable is removed.
  // After that, display just tells whether there was a value to restore.
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  std::string error;
  EXPECT_FALSE(tapKey(KeyTap::Space, Clock::real(), std::chrono::milliseconds(1), &error));
  EXPECT_NE(error.find("no X display"), std::string::npos) << error;
  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace tpx
