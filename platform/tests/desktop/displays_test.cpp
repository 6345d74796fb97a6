// The display list: its order and rectangles as a table, then on real X servers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tpx/platform/desktop/displays.h"
#include "tpx/testing/sandbox.h"
#include "tpx/testing/x_server.h"

namespace tpx::display {
namespace {

using tpx::testing::XServer;

TEST(Displays, PrimaryFirstThenRandrOrderWithExclusiveRectangles) {
  // Monitors are given as x, y, width, height and the primary flag, while rectangles are left,
  // top, right, bottom with the last two exclusive. So {1024, 0, 1280, 1024} becomes {1024, 0,
  // 2304, 1024}, and {-5, -6, 7, 8} ends at (2, 2).
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    std::vector<Rect> rects;  // in list order; names are \\.\DISPLAY1, 2, ...
  } cases[] = {
      {"flagged primary first",
       {{0, 0, 1024, 768, false}, {1024, 0, 1280, 1024, true}},
       {{1024, 0, 2304, 1024}, {0, 0, 1024, 768}}},
      {"none flagged: the one at (0, 0)",
       {{-1024, 0, 1024, 768, false}, {0, 0, 1024, 768, false}},
       {{0, 0, 1024, 768}, {-1024, 0, 0, 768}}},
      {"none flagged, none at (0, 0): RandR's order",
       {{10, 20, 100, 50, false}, {-5, -6, 7, 8, false}},
       {{10, 20, 110, 70}, {-5, -6, 2, 2}}},
      {"several flagged: the first of them",
       {{0, 0, 8, 8, false}, {8, 0, 8, 8, true}, {16, 0, 8, 8, true}},
       {{8, 0, 16, 8}, {0, 0, 8, 8}, {16, 0, 24, 8}}},
  };
  for (const auto& c : cases) {
    // The root size matches no monitor, so it would show up in a rectangle if it were used while
    // monitors exist.
    const auto list = displaysFrom(c.monitors, 4000, 3000);
    ASSERT_EQ(list.size(), c.rects.size()) << c.what;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].deviceName, "\\\\.\\DISPLAY" + std::to_string(i + 1)) << c.what;
      EXPECT_EQ(list[i].rect, c.rects[i]) << c.what << " #" << i;
      // The flag follows the place in the list, not the input: a first entry is primary even if
      // none was flagged, and a second flagged monitor loses its flag.
      EXPECT_EQ(list[i].primary, i == 0) << c.what;
    }
  }
}

// This name has neither the device prefix nor a number, unlike those made from monitors.
TEST(Displays, NoRandrMonitorsIsTheSingleDisplayOfTheRootWindow) {
  const auto list = displaysFrom({}, 1280, 1024);
  const std::vector<DisplayInfo> expected = {{"DISPLAY", {0, 0, 1280, 1024}, true}};
  EXPECT_EQ(list, expected);
}

TEST(Displays, NoXServerIsAFailure) {
  ::setenv("DISPLAY", ":9999", 1);
  // Failure is nullopt, which callers can tell from the single-display fallback. It is the same
  // for a server that does not answer and for no DISPLAY at all.
  EXPECT_EQ(enumerateDisplays(), std::nullopt);
  ::unsetenv("DISPLAY");
  EXPECT_EQ(enumerateDisplays(), std::nullopt);
}

TEST(Displays, XvfbIsOneRandrMonitor) {
  tpx::testing::Sandbox sandbox;
  auto x = XServer::start(sandbox, XServer::Kind::Xvfb);
  if (!x) GTEST_SKIP() << "no Xvfb";
  const auto list = enumerateDisplays();
  ASSERT_TRUE(list);
  const std::vector<DisplayInfo> expected = {{"\\\\.\\DISPLAY1", {0, 0, 1024, 768}, true}};
  EXPECT_EQ(*list, expected);
}

TEST(Displays, XvfbWithoutRandrIsTheSingleDisplay) {
  tpx::testing::Sandbox sandbox;
  // Same screen size as in the test before, but with the extension off the list must come from the
  // root window, which shows in the name.
  auto x = XServer::start(sandbox, XServer::Kind::Xvfb, {"-extension", "RANDR"});
  if (!x) GTEST_SKIP() << "no Xvfb";
  const auto list = enumerateDisplays();
  ASSERT_TRUE(list);
  const std::vector<DisplayInfo> expected = {{"DISPLAY", {0, 0, 1024, 768}, true}};
  EXPECT_EQ(*list, expected);
}

TEST(Displays, XorgDummyWithTwoMonitorsListsThePrimaryFirst) {
  tpx::testing::Sandbox sandbox;
  auto x = XServer::start(sandbox, XServer::Kind::XorgDummy);
  if (!x) GTEST_SKIP() << "no Xorg with the dummy driver";
  // The returned text is empty on success and otherwise says what went wrong.
  const std::string split = x->splitIntoTwoMonitors();
  ASSERT_TRUE(split.empty()) << split;
  auto list = enumerateDisplays();  // none flagged primary: the one at (0, 0) first
  ASSERT_TRUE(list);
  // The two halves share the edge x = 1024: it is the exclusive right of the first and the left of
  // the second.
  std::vector<DisplayInfo> expected = {{"\\\\.\\DISPLAY1", {0, 0, 1024, 768}, true},
                                       {"\\\\.\\DISPLAY2", {1024, 0, 2048, 768}, false}};
  EXPECT_EQ(*list, expected);

  // The right one made primary: first now, and an open connection sees it at once (the
  // daemon keeps its connection).
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--delmonitor", "right"}, {"--setmonitor", "*right", "1024/270x768/203+1024+0", "none"}}) {
    // The old monitor has to go before its name is defined again; the asterisk marks the new one
    // as primary. A failed xrandr stops the test here, since the list below would then be compared
    // with the wrong layout.
    const auto r = tpx::testing::runProgram("/usr/bin/xrandr", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Numbers go by list order, so DISPLAY1 now names the right half, and the left one becomes
  // DISPLAY2 although it did not move.
  expected = {{"\\\\.\\DISPLAY1", {1024, 0, 2048, 768}, true}, {"\\\\.\\DISPLAY2", {0, 0, 1024, 768}, false}};
  EXPECT_EQ(displaysOf(x->display()), expected);
}

}  // namespace
}  // namespace tpx::display
