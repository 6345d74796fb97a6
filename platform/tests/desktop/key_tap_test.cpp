// Key taps through XTest, seen by an X client whose window has the focus.
#include "tpx/platform/desktop/key_tap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <X11/keysym.h>

#include <chrono>

#include "tpx/testing/sandbox.h"
#include "tpx/testing/x_server.h"

namespace tpx {
namespace {

using tpx::testing::XServer;

TEST(KeyTap, FocusedWindowGetsOnePressAndOneReleaseHeldApart) {
  tpx::testing::Sandbox sandbox;
  auto x = XServer::start(sandbox, XServer::Kind::Xvfb);
  if (!x) GTEST_SKIP() << "no Xvfb";
  // The watching window must be in place before the tap, or the events would go unseen.
  x->watchInput(true);

  std::string error;
  ASSERT_TRUE(tapKey(KeyTap::Space, Clock::real(), std::chrono::milliseconds(100), &error)) << error;

  const auto keys = x->keys(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].press);
  EXPECT_FALSE(keys[1].press);
  for (const auto& k : keys) EXPECT_EQ(k.keysym, static_cast<unsigned long>(XK_space));
  // Server times are in milliseconds; 90 leaves some slack below the 100 asked for.
  EXPECT_GE(keys[1].serverTime - keys[0].serverTime, 90u) << "held for the time asked";
}

TEST(KeyTap, NoDisplayIsSaid) {
  const char* display = std::getenv("DISPLAY");
  // Copied because the pointer from getenv may not outlive the unsetenv below.
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  std::string error;
  EXPECT_FALSE(tapKey(KeyTap::Space, Clock::real(), std::chrono::milliseconds(1), &error));
  EXPECT_NE(error.find("no X display"), std::string::npos) << error;
  // Restored only if it was set before, so later tests find the environment as it was.
  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace tpx
