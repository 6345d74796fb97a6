// The tools as a user meets them: on an X server, the driver on the simulated controller
// delivering pointer input through XTest, the simulator playing the finger at raw positions.
// Set TPX_SCREENSHOT_DIR to keep the screenshots of a flashing target and of the countdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "driver_on_simulator.h"
#include "targets.h"
#include "tools_api.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/x_server.h"
#include "tpxapi.h"
#include "x_screen.h"

namespace tpx::tools {
namespace {

using testing::pressEscape;
using testing::Rgb;
using testing::waitForColour;
using tpx::testing::BackgroundProgram;
using tpx::testing::DriverOnSimulator;
using tpx::testing::Sandbox;
using tpx::testing::XServer;

constexpr Rgb kRed{255, 0, 0}, kWhite{255, 255, 255}, kYellow{255, 255, 0}, kCyan{0, 255, 255}, kBlue{0, 0, 255};
constexpr int kWidth = 1024, kHeight = 768;  // Xvfb's screen
constexpr int kRing = 10;                    // a target's inner ring, where its colour shows

std::string screenshotPath(const Sandbox& sandbox, const std::string& name) {
  const char* dir = std::getenv("TPX_SCREENSHOT_DIR");
  return dir && *dir ? std::string(dir) + "/" + name : sandbox.path(name);
}

bool waitForWindow(const std::string& className, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!win::findWindow(className, std::nullopt)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<uint32_t> storedCalibration(const Sandbox& sandbox) {
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  std::vector<uint32_t> values;
  for (const char* name : {"CP1X", "CP1Y", "CP2X", "CP2Y", "CP3X", "CP3Y"}) {
    uint32_t v = 0;
    reg::queryDword(registry, protocol::deviceKey(0), name, v);
    values.push_back(v);
  }
  return values;
}

// A tool started as the panel starts it, in the sandbox, on the X server.
std::unique_ptr<BackgroundProgram> startTool(const Sandbox& sandbox, const std::string& tool,
                                             const std::vector<std::string>& args) {
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  return std::make_unique<BackgroundProgram>(tpx::testing::programPath(tool), args, sandbox.path(tool + ".out"),
                                             sandbox.path(tool + ".err"));
}

class ToolsOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = XServer::start(sandbox_, XServer::Kind::Xvfb);
    if (!x_) GTEST_SKIP() << "no Xvfb";
    driver_ = std::make_unique<DriverOnSimulator>(
        sandbox_, tpx::testing::DriverOptions{.xtest = true, .usbControllers = onUsb() ? 1 : 0});
    ASSERT_EQ(driver_->failure(), "");
  }
  // The tool runs on USB_DEVICE0 (the simulator after the serial one), else on RS232_DEVICE0.
  virtual bool onUsb() const { return false; }
  std::string controller() const { return onUsb() ? "USB_DEVICE0" : "RS232_DEVICE0"; }
  int simulator() const { return onUsb() ? 1 : 0; }
  void TearDown() override {
    driver_.reset();
    x_.reset();
    if (HasFailure())
      for (const char* tool : {"Anchora", "Linear"})
        std::printf("%s: %s\n", tool, tpx::testing::readFile(sandbox_.path(std::string(tool) + ".err")).c_str());
  }

  // The pixel of a position on the whole screen.
  static Pixel pixel(Units u) { return pixelOf(u, kWidth, kHeight); }
  bool targetShows(Units u, std::initializer_list<Rgb> colours, int timeoutMs = 3000) {
    const Pixel p = pixel(u);
    return waitForColour(x_->display(), p.x + kRing, p.y, 2, colours, timeoutMs);
  }
  // Holds the finger on a raw point for half a second, lifts it, and waits until the target
  // turned yellow and the finger is up (a finger still down would be taken by whatever
  // capture comes next). When the lift was.
  std::chrono::steady_clock::time_point touchTarget(Units target, RawPoint raw) {
    EXPECT_TRUE(targetShows(target, {kRed})) << "target not flashing at " << target.x << "," << target.y;
    EXPECT_TRUE(driver_->act("hold " + std::to_string(raw.x) + " " + std::to_string(raw.y) + " 500ms", simulator()));
    const auto lift = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    EXPECT_TRUE(targetShows(target, {kYellow}));
    std::this_thread::sleep_until(lift + std::chrono::milliseconds(100));
    return lift;
  }
  int exitOf(BackgroundProgram& tool, int timeoutMs = 15000) { return tool.wait(timeoutMs); }
  // Esc until the program ends: on a busy machine its window may take the keyboard (or its box
  // may show) a while after it appears. Its exit code, -1 when it still runs after 30 s.
  int escapeUntilEnded(BackgroundProgram& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int code = -1;
    while (code == -1 && std::chrono::steady_clock::now() < deadline) {
      pressEscape(x_->display());
      code = program.wait(300);
    }
    return code;
  }
  // Linear measures five points on the tool's controller and stores the completed grid.
  void measureFivePoints();

  Sandbox sandbox_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<DriverOnSimulator> driver_;
};

const BasePoint kDefaultBase{3968, 128};
// Where the user's finger meets the sensor at the three targets: a sensor that sits a little
// off the plain mapping.
const CalibrationRecord kTouched = {{{300, 400}, {3700, 3600}, {3750, 380}}};

TEST_F(ToolsOnXvfb, AnchoraCalibratesAndTheNextTouchLandsOnTheNewMapping) {
  auto anchora = startTool(sandbox_, "Anchora", {"RS232_DEVICE0"});
  ASSERT_TRUE(waitForWindow("ANCHORA"));
  ASSERT_TRUE(targetShows(threePointTarget(0, kDefaultBase), {kRed}));
  EXPECT_TRUE(testing::saveScreenshot(x_->display(), screenshotPath(sandbox_, "anchora-target.png")));
  for (uint8_t i = 0; i < kThreePointTargets; ++i) {
    const auto lift = touchTarget(threePointTarget(i, kDefaultBase), kTouched[i]);
    if (i + 1 == kThreePointTargets) break;
    // The next target flashes (red or white) one or two 200 ms ticks after the lift.
    ASSERT_TRUE(targetShows(threePointTarget(static_cast<uint8_t>(i + 1), kDefaultBase), {kRed, kWhite}));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lift).count();
    std::printf("lift to the next target flashing: %lld ms\n", static_cast<long long>(ms));
    RecordProperty("lift_to_flash_ms_" + std::to_string(i), static_cast<int>(ms));
  }

  // The countdown line, in cyan, under the middle.
  ASSERT_TRUE(waitForColour(x_->display(), kWidth / 2, kHeight / 2 + 145, 100, {kCyan}, 3000));
  EXPECT_TRUE(testing::saveScreenshot(x_->display(), screenshotPath(sandbox_, "anchora-countdown.png")));
  ASSERT_TRUE(driver_->act("tap 2048 2048 100ms"));
  ASSERT_EQ(exitOf(*anchora), 0) << tpx::testing::readFile(sandbox_.path("Anchora.err"));
  EXPECT_EQ(storedCalibration(sandbox_), (std::vector<uint32_t>{300, 400, 3700, 3600, 3750, 380}));

  // The raw point of the lower right target now lands on that target's pixel.
  ASSERT_TRUE(driver_->act("tap 3700 3600 100ms"));
  const Pixel expected = pixel(threePointTarget(1, kDefaultBase));
  std::pair<int, int> at;
  for (int i = 0; i < 100; ++i) {
    at = x_->pointer();
    if (std::abs(at.first - expected.x) <= 2 && std::abs(at.second - expected.y) <= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NEAR(at.first, expected.x, 2);
  EXPECT_NEAR(at.second, expected.y, 2);
}

TEST_F(ToolsOnXvfb, AnchoraEscAndTheCountdownKeepTheOldCalibration) {
  const auto before = storedCalibration(sandbox_);
  {
    auto anchora = startTool(sandbox_, "Anchora", {"RS232_DEVICE0"});
    ASSERT_TRUE(waitForWindow("ANCHORA"));
    touchTarget(threePointTarget(0, kDefaultBase), kTouched[0]);
    pressEscape(x_->display());
    EXPECT_EQ(exitOf(*anchora, 5000), 0);
    EXPECT_EQ(storedCalibration(sandbox_), before);
  }
  {
    auto anchora = startTool(sandbox_, "Anchora", {"RS232_DEVICE0"});
    ASSERT_TRUE(waitForWindow("ANCHORA"));
    for (uint8_t i = 0; i < kThreePointTargets; ++i) touchTarget(threePointTarget(i, kDefaultBase), kTouched[i]);
    // 21 half-seconds, then the end without saving.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exitOf(*anchora, 20000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9500));
    EXPECT_EQ(storedCalibration(sandbox_), before);
  }
}

TEST_F(ToolsOnXvfb, AShortMessageFileEndsAfterTheErrorBox) {
  const std::string dir = sandbox_.path("cwd");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/msg_3p_calib.txt") << "3\none\ntwo\nthree\nfour\nfive\n";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  BackgroundProgram anchora("/bin/sh",
                            {"-c", "cd \"$0\" && exec \"$1\" RS232_DEVICE0", dir, tpx::testing::programPath("Anchora")},
                            sandbox_.path("Anchora.out"), sandbox_.path("Anchora.err"));
  // The box waits for its OK.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(anchora.running());
  EXPECT_FALSE(win::findWindow("ANCHORA", std::nullopt));
  EXPECT_EQ(escapeUntilEnded(anchora), 256 - 10);
}

TEST_F(ToolsOnXvfb, ASecondAnchoraEndsWithMinus30WhileTheFirstRuns) {
  auto first = startTool(sandbox_, "Anchora", {"RS232_DEVICE0"});
  ASSERT_TRUE(waitForWindow("ANCHORA"));
  auto second = startTool(sandbox_, "Anchora", {"RS232_DEVICE0"});
  EXPECT_EQ(exitOf(*second, 10000), 256 - 30);
  EXPECT_TRUE(first->running());
  pressEscape(x_->display());
  EXPECT_EQ(exitOf(*first, 5000), 0);
}

// A double tap on the panel's button starts two copies at once, the second long before the
// first has finished its start-up (for Linear the "Z" and "CR" exchange) and shown its
// window: exactly one runs, the other ends with -30, and after Esc the controller's report
// mode is the user's again.
TEST_F(ToolsOnXvfb, TwoCopiesStartedAtOnceLeaveOneRunningAndTheOtherEndsWithMinus30) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* className;
  };
  const Case cases[] = {{"Anchora", {"RS232_DEVICE0"}, "ANCHORA"}, {"Linear", {"-9", "RS232_DEVICE0"}, "LINEAR"}};
  ASSERT_EQ(GetExistControllers(), 1);
  const int32_t handle = OpenController("RS232_DEVICE0");
  ASSERT_NE(handle, -1);
  constexpr uint8_t kUsersMode = 2;
  ASSERT_EQ(SetReportMode(handle, kUsersMode), 1);
  for (const Case& c : cases) {
    std::unique_ptr<BackgroundProgram> copies[2];
    copies[0] = startTool(sandbox_, c.tool, c.args);
    copies[1] = startTool(sandbox_, c.tool, c.args);
    ASSERT_TRUE(waitForWindow(c.className)) << c.tool;
    // The one that lost the claim ends; the other one stays.
    size_t ended = 2;
    for (int i = 0; i < 500 && ended == 2; ++i) {
      for (size_t n = 0; n < 2 && ended == 2; ++n)
        if (!copies[n]->running()) ended = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_LT(ended, 2u) << c.tool << ": both copies run";
    EXPECT_EQ(exitOf(*copies[ended]), 256 - 30) << c.tool;
    BackgroundProgram& running = *copies[1 - ended];
    EXPECT_TRUE(running.running()) << c.tool;
    pressEscape(x_->display());
    EXPECT_EQ(exitOf(running, 5000), 0) << c.tool;
    EXPECT_EQ(GetReportMode(handle), kUsersMode) << c.tool;
  }
  CloseController(handle);
}

// With no window manager (Xvfb alone, as in a kiosk): every tool's window is an untitled
// pop-up, and it takes the keyboard itself, so Esc ends it even while the pointer rests on
// another program's window (the keyboard would otherwise follow the pointer there).
TEST_F(ToolsOnXvfb, ToolWindowsAreUntitledAndEscEndsThemWithoutAWindowManager) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* className;
  };
  const Case cases[] = {{"Anchora", {"RS232_DEVICE0"}, "ANCHORA"},
                        {"Linear", {"-9", "RS232_DEVICE0"}, "LINEAR"},
                        {"Screenpair", {}, "SCREENPAIR"}};
  for (const Case& c : cases) {
    auto tool = startTool(sandbox_, c.tool, c.args);
    ASSERT_TRUE(waitForWindow(c.className)) << c.tool;
    std::vector<std::string> names;
    for (int i = 0; i < 250 && names.empty(); ++i) {
      names = testing::shownWindowNames(x_->display());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(names, std::vector<std::string>{""}) << c.tool;
    x_->watchInput();  // a window over the whole screen, above the tool's
    EXPECT_EQ(escapeUntilEnded(*tool), 0) << c.tool;
  }
}

TEST_F(ToolsOnXvfb, AnchoraEndsWithoutSavingWhenTheDriverGoesAway) {
  const auto before = storedCalibration(sandbox_);
  auto anchora = startTool(sandbox_, "Anchora", {"RS232_DEVICE0"});
  ASSERT_TRUE(waitForWindow("ANCHORA"));
  touchTarget(threePointTarget(0, kDefaultBase), kTouched[0]);
  driver_.reset();  // the daemon ends (SIGTERM)
  EXPECT_EQ(exitOf(*anchora, 5000), 0) << tpx::testing::readFile(sandbox_.path("Anchora.err"));
  EXPECT_EQ(storedCalibration(sandbox_), before);
}

// A parameter of the controller, read back through the driver with a "GP" frame.
int parameter(int32_t handle, const std::string& number) {
  const std::vector<uint8_t> frame = protocol::commandFrame("GP" + number);
  for (int attempt = 0; attempt < 4; ++attempt) {
    FlushReadBuffer(handle);
    WriteBuffer(handle, frame.data(), static_cast<int32_t>(frame.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    uint8_t reply[16] = {};
    if (ReadBuffer(handle, reply, 6) >= 6 && reply[0] == protocol::kSoh && reply[5] == protocol::kCr)
      return std::stoi(std::string(reinterpret_cast<const char*>(reply) + 1, 4), nullptr, 16);
  }
  return -1;
}

class ToolsOnXvfbOnUsb : public ToolsOnXvfb {
 protected:
  bool onUsb() const override { return true; }
};

TEST_F(ToolsOnXvfb, LinearMeasuresFivePointsAndStoresTheCompletedGrid) { measureFivePoints(); }
TEST_F(ToolsOnXvfbOnUsb, LinearMeasuresFivePointsAndStoresTheCompletedGrid) { measureFivePoints(); }

void ToolsOnXvfb::measureFivePoints() {
  auto linear = startTool(sandbox_, "Linear", {"-5", controller()});
  ASSERT_TRUE(waitForWindow("LINEAR"));
  EXPECT_TRUE(driver_->simulatorSaw("host: Z ", 5000, simulator()));
  EXPECT_TRUE(driver_->simulatorSaw("host: CR ", 5000, simulator()));
  // Centre, upper right, upper left, lower left, lower right.
  const std::vector<RawPoint> touched = {{2000, 2100}, {3900, 200}, {150, 180}, {120, 3950}, {3940, 3900}};
  for (uint8_t i = 0; i < 5; ++i) touchTarget(linearityPoint(i, 5), touched[i]);
  // The controller is reset, then the countdown shows.
  ASSERT_TRUE(waitForColour(x_->display(), kWidth / 2, kHeight / 2 + 145, 100, {kCyan}, 10000));
  EXPECT_TRUE(driver_->simulatorSaw("host: R ", 5000, simulator()));
  ASSERT_TRUE(driver_->act("tap 2048 2048 100ms", simulator()));
  ASSERT_EQ(exitOf(*linear), 0) << tpx::testing::readFile(sandbox_.path("Linear.err"));
  EXPECT_TRUE(driver_->simulatorSaw("host: PL ", 5000, simulator())) << driver_->simulatorLog(simulator());

  // The driver takes a measured point as the capture value of the report's fields (the
  // simulated controller streams its plain reports in calibration mode too): 2000 -> 4048,
  // 2100 -> 52, ... Slots: 0 the centre, 2/4/6/8 the corners as touched, the side middles
  // computed from their neighbours.
  const std::vector<RawPoint> grid = {{4048, 52},   {1872, 2050}, {1852, 2248}, {2025, 2238}, {2198, 2228},
                                      {2183, 2065}, {2168, 1902}, {2030, 1877}, {1892, 1852}};
  ASSERT_EQ(GetExistControllers(), onUsb() ? 2 : 1);
  const int32_t handle = OpenController(controller().c_str());
  ASSERT_NE(handle, -1);
  for (size_t s = 0; s < grid.size(); ++s) {
    char x[3], y[3];
    std::snprintf(x, sizeof x, "%02X", static_cast<unsigned>(0x10 + 2 * s));
    std::snprintf(y, sizeof y, "%02X", static_cast<unsigned>(0x11 + 2 * s));
    EXPECT_EQ(parameter(handle, x), grid[s].x) << "slot " << s;
    EXPECT_EQ(parameter(handle, y), grid[s].y) << "slot " << s;
  }
  CloseController(handle);
}

TEST_F(ToolsOnXvfb, LinearGivesUpOnAControllerThatNeverAnswers) {
  ASSERT_TRUE(driver_->act("replies off"));
  const auto start = std::chrono::steady_clock::now();
  auto linear = startTool(sandbox_, "Linear", {"-9", "RS232_DEVICE0"});
  EXPECT_EQ(exitOf(*linear, 20000), 256 - 20);
  // Ten "CR" tries of 200 ms, and the library's own bounded exchanges before them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // The measurement was ended again: the touch screen still moves the pointer.
  const size_t records = driver_->pointerRecords().size();
  ASSERT_TRUE(driver_->act("replies on\ntap 2048 2048 100ms"));
  for (int i = 0; i < 100 && driver_->pointerRecords().size() == records; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(driver_->pointerRecords().size(), records);
}

class ScreenpairOnTwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = XServer::start(sandbox_, XServer::Kind::XorgDummy);
    if (!x_) GTEST_SKIP() << "no Xorg with the dummy driver";
    const std::string split = x_->splitIntoTwoMonitors();
    ASSERT_TRUE(split.empty()) << split;
    const bool usb = secondIsUsb();
    driver_ = std::make_unique<DriverOnSimulator>(
        sandbox_,
        tpx::testing::DriverOptions{.xtest = true, .controllers = usb ? 1 : 2, .usbControllers = usb ? 1 : 0});
    ASSERT_EQ(driver_->failure(), "");
  }
  void TearDown() override {
    driver_.reset();
    x_.reset();
  }
  // The second controller: RS232_DEVICE1, or USB_DEVICE0 beside the serial one.
  virtual bool secondIsUsb() const { return false; }
  std::string secondName() const { return secondIsUsb() ? "USB_DEVICE0" : "RS232_DEVICE1"; }

  // Screenpair shows display 1, then display 2; the first controller touches the first and
  // the second the second. Afterwards each has its display, and each its report mode.
  void touchEachDisplayInTurn();

  Sandbox sandbox_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<DriverOnSimulator> driver_;
};

class ScreenpairOnSerialAndUsb : public ScreenpairOnTwoMonitors {
 protected:
  bool secondIsUsb() const override { return true; }
};

TEST_F(ScreenpairOnTwoMonitors, TouchingEachDisplayInTurnMatchesTheControllers) { touchEachDisplayInTurn(); }
TEST_F(ScreenpairOnSerialAndUsb, TouchingEachDisplayInTurnMatchesTheControllers) { touchEachDisplayInTurn(); }

void ScreenpairOnTwoMonitors::touchEachDisplayInTurn() {
  // The second controller is in button mode: it gets it back at the end.
  ASSERT_EQ(GetExistControllers(), 2);
  int32_t second = OpenController(secondName().c_str());
  ASSERT_EQ(SetReportMode(second, 3), 1);
  CloseController(second);

  auto screenpair = startTool(sandbox_, "Screenpair", {});
  ASSERT_TRUE(waitForWindow("SCREENPAIR"));
  // Display 1 is the left half: its number in blue above its middle.
  ASSERT_TRUE(waitForColour(x_->display(), 512, 384 - 190, 60, {kBlue}, 5000));
  EXPECT_TRUE(testing::saveScreenshot(x_->display(), screenshotPath(sandbox_, "screenpair.png")));
  ASSERT_TRUE(driver_->act("tap 1000 1000 100ms", 0));
  ASSERT_TRUE(driver_->simulatorSaw("host: SP9E00", 5000, 0)) << driver_->simulatorLog(0);
  // On to display 2, the right half.
  ASSERT_TRUE(waitForColour(x_->display(), 1024 + 512, 384 - 190, 60, {kBlue}, 5000));
  ASSERT_TRUE(driver_->act("tap 3000 3000 100ms", 1));
  ASSERT_TRUE(driver_->simulatorSaw("host: SP9E01", 5000, 1)) << driver_->simulatorLog(1);
  EXPECT_EQ(screenpair->wait(10000), 0) << tpx::testing::readFile(sandbox_.path("Screenpair.err"));

  const int32_t first = OpenController("RS232_DEVICE0");
  second = OpenController(secondName().c_str());
  EXPECT_EQ(GetDisplayNumber(first), 0);
  EXPECT_EQ(GetDisplayNumber(second), 1);
  EXPECT_EQ(GetReportMode(first), 2);
  EXPECT_EQ(GetReportMode(second), 3);
  CloseController(first);
  CloseController(second);
}

}  // namespace
}  // namespace tpx::tools
