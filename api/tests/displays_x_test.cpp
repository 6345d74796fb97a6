// The display exports on real X servers, with the driver on the simulator taking the
// display areas: Xvfb's one RandR monitor, Xvfb without RandR, Xorg's dummy driver split
// into two monitors, and no X server at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver_on_simulator.h"
#include "tpx/testing/x_server.h"
#include "tpxapi.h"

namespace {

using tpx::testing::XServer;

// One display's name with its area as left, top, right, bottom: a 1024 by 768 monitor whose left
// edge is at x 1024 reads 1024, 0, 2048, 768.
struct Listed {
  std::string name;
  std::vector<int32_t> rect;
  bool operator==(const Listed&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this operator; it needs all four
// numbers in rect.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << l.name << " (" << l.rect[0] << ", " << l.rect[1] << ", " << l.rect[2] << ", " << l.rect[3] << ")";
}

// What the exports list after GetExistDisplays.
std::vector<Listed> listed(uint8_t count) {
  std::vector<Listed> out;
  for (uint8_t i = 1; i <= count; ++i) {
    char name[20] = {};
    int32_t rect[4] = {};
    // EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
    // one. The zeroed name stays a valid empty string if the call writes nothing.
    EXPECT_EQ(GetDisplayName(i, name, sizeof name), 1);
    EXPECT_EQ(GetDisplayArea(name, rect), 1) << name;
    out.push_back({name, {rect[0], rect[1], rect[2], rect[3]}});
  }
  return out;
}

// One sandbox and one driver serve the whole suite, while each test sets up the X side it needs.
class DisplaysOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox = new tpx::testing::Sandbox;
    driver = new tpx::testing::DriverOnSimulator(*sandbox);
  }
  static void TearDownTestSuite() {
    // The driver was built on the sandbox by reference, so it goes first.
    delete driver;
    delete sandbox;
  }
  void SetUp() override { ASSERT_EQ(driver->failure(), ""); }

  static tpx::testing::Sandbox* sandbox;
  static tpx::testing::DriverOnSimulator* driver;
};
tpx::testing::Sandbox* DisplaysOnX::sandbox = nullptr;
tpx::testing::DriverOnSimulator* DisplaysOnX::driver = nullptr;

TEST_F(DisplaysOnX, XvfbWithAndWithoutRandr) {
  struct Case {
    std::vector<std::string> serverArgs;
    Listed display;
  };
  for (const Case& c :
       {Case{{}, {"DISPLAY1", {0, 0, 1024, 768}}}, Case{{"-extension", "RANDR"}, {"DISPLAY", {0, 0, 1024, 768}}}}) {
    // The server handle lasts one pass of the loop, so the second case starts its own. Without
    // RandR the expected name carries no number: DISPLAY, not DISPLAY1.
    auto x = XServer::start(*sandbox, XServer::Kind::Xvfb, c.serverArgs);
    if (!x) GTEST_SKIP() << "no Xvfb";
    // 1 only when the driver took the area too.
    ASSERT_EQ(GetExistDisplays(), 1);
    EXPECT_EQ(listed(1), std::vector<Listed>{c.display});
  }
}

TEST_F(DisplaysOnX, XorgWithTwoMonitorsListsThePrimaryFirst) {
  auto x = XServer::start(*sandbox, XServer::Kind::XorgDummy);
  if (!x) GTEST_SKIP() << "no Xorg with the dummy driver";
  const std::string split = x->splitIntoTwoMonitors("right");
  ASSERT_TRUE(split.empty()) << split;
  ASSERT_EQ(GetExistDisplays(), 2);
  // The order does not follow position: the right half, from x 1024 to 2048, comes before the left
  // half.
  EXPECT_EQ(listed(2), (std::vector<Listed>{{"DISPLAY1", {1024, 0, 2048, 768}}, {"DISPLAY2", {0, 0, 1024, 768}}}));
  char name[20];
  EXPECT_EQ(GetDisplayName(3, name, sizeof name), 0);

  // A user's C program on the header alone prints both.
  const std::string program = sandbox->path("c_displays");
  // Pedantic C99 with warnings as errors fails the build on C++ constructs in the header; the
  // rpath lets the program find the shared library at run time.
  std::vector<std::string> args = {"-std=c99",
                                   "-Wall",
                                   "-Wextra",
                                   "-pedantic",
                                   "-Werror",
                                   TPXAPI_C_DISPLAYS,
                                   "-I" TPXAPI_INCLUDE_DIR,
                                   "-L" TPXAPI_LIBRARY_DIR,
                                   "-Wl,-rpath," TPXAPI_LIBRARY_DIR,
                                   "-ltpxapi",
                                   "-o",
                                   program};
#ifdef TPX_SANITIZED
  args.push_back("-fsanitize=address,undefined");  // the library of this build is instrumented
#endif
  auto r = tpx::testing::runProgram("/usr/bin/cc", args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = tpx::testing::runProgram(program, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "DISPLAY1 1024 0 2048 768\nDISPLAY2 0 0 1024 768\n");
}

// Without DISPLAY there is no server to connect to, so the count is 0 and even display 1 has no
// name.
TEST_F(DisplaysOnX, NoXServerNoDisplays) {
  ::unsetenv("DISPLAY");
  EXPECT_EQ(GetExistDisplays(), 0);
  char name[20];
  EXPECT_EQ(GetDisplayName(1, name, sizeof name), 0);
}

}  // namespace
