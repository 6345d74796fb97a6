// The windowed programs on a Wayland desktop: weston's headless backend with XWayland, the
// driver on the simulated controller. The display list comes from XWayland's RandR; a
// calibration tool covers its output; Sidekey shows; the settings window shows, natively
// and through XWayland. What the output shows is read back from weston's screenshots (kept
// in TPX_SCREENSHOT_DIR when it is set).
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <QSet>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "driver_on_simulator.h"
#include "targets.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/testing/weston.h"
#include "tpxapi.h"

namespace tpx::tools {
namespace {

using tpx::testing::BackgroundProgram;
using tpx::testing::Sandbox;
using tpx::testing::Weston;

constexpr int kWidth = 1024, kHeight = 768;  // weston's one output
constexpr int kTopPanel = 40;                // the height of weston's desktop panel, and some

class OnWeston : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    weston_ = Weston::start(sandbox_, why);
    if (!weston_) GTEST_SKIP() << why;
    driver_ = std::make_unique<tpx::testing::DriverOnSimulator>(sandbox_);
    ASSERT_EQ(driver_->failure(), "");
  }
  void TearDown() override {
    for (auto& p : programs_) p->signal(SIGTERM), p->wait(5000);
    driver_.reset();
    weston_.reset();
  }

  // A program as the desktop starts it, on Qt's Wayland platform (or another of Qt's).
  BackgroundProgram& start(const std::string& program, const std::vector<std::string>& args,
                           const char* qtPlatform = "wayland") {
    ::setenv("QT_QPA_PLATFORM", qtPlatform, 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    programs_.push_back(std::make_unique<BackgroundProgram>(
        tpx::testing::programPath(program), args, sandbox_.path(program + ".out"), sandbox_.path(program + ".err")));
    return *programs_.back();
  }
  std::string errors(const std::string& program) { return tpx::testing::readFile(sandbox_.path(program + ".err")); }

  QImage screenshot(const std::string& name) {
    const char* dir = std::getenv("TPX_SCREENSHOT_DIR");
    const std::string path = (dir && *dir ? std::string(dir) : sandbox_.dir()) + "/" + name;
    return weston_->screenshot(path) ? QImage(QString::fromStdString(path)) : QImage();
  }
  // Takes screenshots until `seen` holds for one, or the time is up.
  template <class Seen>
  bool waitForScreen(const std::string& name, Seen seen, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      const QImage shot = screenshot(name);
      if (!shot.isNull() && seen(shot)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  static bool waitForWindow(const std::string& className) {
    for (int i = 0; i < 500; ++i) {
      if (win::findWindow(className, std::nullopt)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // How many pixels below the desktop's top panel have a colour that `before` has nowhere
  // there (the desktop's background brightens a little as it fades in, so pixels are not
  // compared one by one).
  static long foreign(const QImage& before, const QImage& after) {
    QSet<QRgb> known;
    for (int y = kTopPanel; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x) known.insert(before.pixel(x, y) & 0xF0F0F0u);
    long count = 0;
    for (int y = kTopPanel; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) count += !known.contains(after.pixel(x, y) & 0xF0F0F0u);
    return count;
  }
  // The desktop once it has drawn itself: two screenshots in a row alike.
  QImage settledDesktop() {
    QImage last = screenshot("wayland-desktop.png");
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      QImage now = screenshot("wayland-desktop.png");
      if (!now.isNull() && !last.isNull() && now == last) return now;
      last = now;
    }
    return {};
  }

  Sandbox sandbox_;
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<tpx::testing::DriverOnSimulator> driver_;
  std::vector<std::unique_ptr<BackgroundProgram>> programs_;
};

TEST_F(OnWeston, AnchoraCoversItsOutputFromXWaylandsDisplayList) {
  // The display list of a Wayland session: XWayland's RandR monitors, one per output.
  ASSERT_EQ(GetExistDisplays(), 1);
  char name[20] = {};
  int32_t rect[4] = {};
  ASSERT_EQ(GetDisplayName(1, name, sizeof name), 1);
  ASSERT_EQ(GetDisplayArea(name, rect), 1);
  EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{0, 0, kWidth, kHeight}));

  BackgroundProgram& anchora = start("Anchora", {"RS232_DEVICE0"});
  ASSERT_TRUE(waitForWindow("ANCHORA")) << errors("Anchora");
  // Full screen: the desktop's top panel is covered, and the first target flashes red at
  // its place on the output.
  const Pixel target = pixelOf(threePointTarget(0, BasePoint{3968, 128}), kWidth, kHeight);
  const bool shown = waitForScreen("wayland-anchora.png", [&](const QImage& shot) {
    const QRgb corner = shot.pixel(kWidth - 5, 5);
    bool red = false;
    for (int dx = 8; dx <= 12; ++dx) red = red || shot.pixel(target.x + dx, target.y) == qRgb(255, 0, 0);
    return red && shot.pixel(5, 5) == corner && shot.pixel(5, kHeight - 5) == corner;
  });
  EXPECT_TRUE(shown) << errors("Anchora");
  EXPECT_TRUE(anchora.running());
}

// Sidekey as a native Wayland window: the compositor places it, and it shows.
TEST_F(OnWeston, SidekeyShows) {
  const QImage desktop = settledDesktop();
  ASSERT_FALSE(desktop.isNull()) << "no steady screenshot of the desktop";
  BackgroundProgram& sidekey = start("Sidekey", {});
  ASSERT_TRUE(waitForWindow("RightClick")) << errors("Sidekey");
  // Its button is drawn in colours the desktop's background never has.
  EXPECT_TRUE(waitForScreen("wayland-sidekey.png", [&](const QImage& shot) { return foreign(desktop, shot) > 500; }))
      << errors("Sidekey");
  EXPECT_TRUE(sidekey.running()) << errors("Sidekey");
}

// Qorvix with what an installed system gives it: the first preferences (prefset) and the
// event service running. Its refresh reads every setting without a box, so its main window
// shows, as a native Wayland window and as an X window on XWayland.
TEST_F(OnWeston, QorvixShowsItsMainWindowNativelyAndThroughXWayland) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto prefset = tpx::testing::runProgram(tpx::testing::programPath("prefset"), {"-audio"});
  ASSERT_EQ(prefset.exitCode, 0) << prefset.err;
  const std::string touchsvc = tpx::testing::programPath("touchsvc");
  const auto installed = tpx::testing::runProgram(touchsvc, {"-i"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  struct Removed {  // stopped and removed however the test ends
    const std::string& program;
    ~Removed() { tpx::testing::runProgram(program, {"-s"}), tpx::testing::runProgram(program, {"-u"}); }
  } removed{touchsvc};
  const QImage desktop = settledDesktop();
  ASSERT_FALSE(desktop.isNull()) << "no steady screenshot of the desktop";
  // The monitor number's white-on-blue field, which only the main window draws.
  const auto monitorField = [](const QImage& shot) {
    long count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) count += shot.pixel(x, y) == qRgb(0, 0, 160);
    return count;
  };
  ASSERT_EQ(monitorField(desktop), 0);
  for (const char* qtPlatform : {"wayland", "xcb"}) {
    SCOPED_TRACE(qtPlatform);
    BackgroundProgram& panel = start("Qorvix", {}, qtPlatform);
    const std::string shot = std::string("wayland-qorvix-") + qtPlatform + ".png";
    EXPECT_TRUE(waitForScreen(shot, [&](const QImage& s) { return monitorField(s) > 300; })) << errors("Qorvix");
    ASSERT_TRUE(panel.running()) << errors("Qorvix");
    // Closed as the session closes it, so the next start is not the second copy.
    panel.signal(SIGTERM);
    ASSERT_EQ(panel.wait(10000), 0) << errors("Qorvix");
    programs_.pop_back();
  }
}

}  // namespace
}  // namespace tpx::tools
