// The driver on a real X server: with --pointer xtest, touches move the X pointer to the
// pixel the mapping gives and windows receive the clicks. Xvfb serves for one display;
// Xorg with the dummy video driver for two RandR monitors.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "simulated_controller.h"
#include "tpx/platform/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/pseudo_terminal.h"
#include "tpx/platform/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/platform/serial_port.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/testing/sandbox.h"

// Last: Xlib's macros clash with ordinary names.
#include <X11/Xlib.h>

namespace tpx::driver {
namespace {

using namespace tpx::protocol;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Click {
  int type;  // ButtonPress or ButtonRelease
  unsigned button;
  int x, y;
};

// An X server of our own on a free display number.
class XServer {
 public:
  static std::unique_ptr<XServer> start(tpx::testing::Sandbox& sandbox, bool twoMonitors) {
    const char* program = twoMonitors ? "/usr/bin/Xorg" : "/usr/bin/Xvfb";
    if (!fs::exists(program) || (twoMonitors && !fs::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")))
      return nullptr;
    int n = 70;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) ++n;
    const std::string display = ":" + std::to_string(n);
    std::vector<std::string> args;
    if (twoMonitors) {
      std::ofstream(sandbox.path("xorg.conf")) << R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2048 768
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
)";
      args = {display, "-config", sandbox.path("xorg.conf"), "-configdir", sandbox.dir(), "-noreset", "-nolisten",
              "tcp", "-logfile", sandbox.path("xorg.log"), "-novtswitch", "-sharevts"};
    } else {
      args = {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    }
    auto server = std::make_unique<XServer>();
    server->program_ = program;
    server->args_ = args;
    server->display_ = display;
    server->logs_ = {sandbox.path("x.out"), sandbox.path("x.err")};
    if (!server->run()) return nullptr;
    ::setenv("DISPLAY", display.c_str(), 1);
    return server;
  }
  ~XServer() { end(); }

  // The server ends and a new one takes the same display, as when a desktop session restarts.
  bool restart() {
    end();
    return run();
  }
  Display* display() const { return dpy_; }

  // A window over the whole screen that reports button presses and releases.
  void watchClicks() {
    const int screen = DefaultScreen(dpy_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    // The root's size as the server has it now (the display's own copy is from connect time).
    XWindowAttributes root{};
    XGetWindowAttributes(dpy_, RootWindow(dpy_, screen), &root);
    window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, static_cast<unsigned>(root.width),
                            static_cast<unsigned>(root.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy_, window_);
    XEvent ev;
    do XNextEvent(dpy_, &ev);
    while (ev.type != MapNotify);
  }
  // The clicks that came within the time-out, until `count` of them.
  std::vector<Click> clicks(size_t count, int timeoutMs = 5000) {
    std::vector<Click> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      while (XPending(dpy_) && out.size() < count) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == ButtonPress || ev.type == ButtonRelease)
          out.push_back({ev.type, ev.xbutton.button, ev.xbutton.x_root, ev.xbutton.y_root});
      }
      std::this_thread::sleep_for(10ms);
    }
    return out;
  }
  std::pair<int, int> pointer() {
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }

 private:
  bool run() {
    process_.emplace(program_, args_, logs_.first, logs_.second);
    for (int i = 0; i < 500 && !dpy_; ++i) {
      std::this_thread::sleep_for(20ms);
      dpy_ = XOpenDisplay(display_.c_str());
    }
    return dpy_ != nullptr;
  }
  void end() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (process_) process_->signal(SIGTERM);
    if (process_) process_->wait(5000);
    process_.reset();
  }

  std::string program_, display_;
  std::vector<std::string> args_;
  std::pair<std::string, std::string> logs_;
  std::optional<tpx::testing::BackgroundProgram> process_;
  Display* dpy_ = nullptr;
  Window window_ = 0;
};

class X11PointerTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  PseudoTerminal pty;
  std::unique_ptr<XServer> x;
  std::unique_ptr<sim::SimulatedController> controller;
  std::optional<tpx::testing::BackgroundProgram> daemon;

  void TearDown() override {
    if (daemon) daemon->signal(SIGTERM), daemon->wait();
    if (controller) controller->stop();
  }

  bool startAll(bool twoMonitors, uint16_t displayParameter) {
    x = XServer::start(sandbox, twoMonitors);
    if (!x) return false;
    EXPECT_TRUE(pty.open());
    controller = std::make_unique<sim::SimulatedController>(pty.master.get(), sim::ControllerModel());
    controller->setParameter(0x9E, displayParameter);
    controller->start();
    commap::assign(registry, pty.slavePath, 3);
    reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3);
    x->watchClicks();
    daemon.emplace(tpx::testing::programPath("TpxRs232"), std::vector<std::string>{"--allow-pty", "--pointer", "xtest"},
                   sandbox.path("daemon.out"), sandbox.path("daemon.log"));
    EXPECT_TRUE(controller->waitForFrames(4, 10000)) << tpx::testing::readFile(sandbox.path("daemon.log"));
    std::this_thread::sleep_for(200ms);
    return true;
  }
};

TEST_F(X11PointerTest, TapsClickWhereTheMappingSaysOnXvfb) {
  if (!startAll(false, 0)) GTEST_SKIP() << "no Xvfb";
  // Raw (2048, 2048) -> absolute (32775, 32759) -> 1024 x 768 pixels (512, 383).
  controller->tap(2048, 2048, 80);
  auto clicks = x->clicks(2);
  ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(clicks[0].type, ButtonPress);
  EXPECT_EQ(clicks[0].button, 1u);
  EXPECT_EQ(clicks[0].x, 512);
  EXPECT_EQ(clicks[0].y, 383);
  EXPECT_EQ(clicks[1].type, ButtonRelease);
  EXPECT_EQ(clicks[1].button, 1u);
  EXPECT_EQ(x->pointer(), (std::pair<int, int>{512, 383}));

  // A manual right click armed through the control device.
  ControlClient device;
  ASSERT_EQ(device.open("\\\\.\\TpxRs232D"), status::kSuccess);
  const uint8_t arm[] = {1};
  uint32_t n = 0;
  ASSERT_TRUE(device.ioControl(touchCode(kSetManualRightClick), arm, {}, n));
  controller->tap(1024, 3072, 80);  // a quarter across, three quarters down
  clicks = x->clicks(2);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].type, ButtonPress);
  EXPECT_EQ(clicks[0].button, 3u);
  EXPECT_EQ(clicks[1].type, ButtonRelease);
  EXPECT_EQ(clicks[1].button, 3u);
  EXPECT_NEAR(clicks[0].x, 256, 2);
  EXPECT_NEAR(clicks[0].y, 576, 2);
}

TEST_F(X11PointerTest, DriverOutlivesAnXServerRestartAndClicksOnTheNewOne) {
  if (!startAll(false, 0)) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(x->restart());
  x->watchClicks();
  controller->tap(2048, 2048, 80);  // meets the old server's closed connection: dropped
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(daemon->running()) << "exit " << daemon->wait() << "\n" << tpx::testing::readFile(sandbox.path("daemon.log"));

  // The output reconnects at most once a second; tap until a click comes.
  std::vector<Click> clicks;
  for (int i = 0; i < 8 && clicks.empty(); ++i) {
    controller->tap(2048, 2048, 80);
    clicks = x->clicks(2, 1000);
  }
  ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(clicks[0].type, ButtonPress);
  EXPECT_EQ(clicks[0].x, 512);
  EXPECT_EQ(clicks[1].type, ButtonRelease);
  EXPECT_TRUE(daemon->running());
}

TEST_F(X11PointerTest, SecondDisplayControllerLandsOnTheSecondMonitor) {
  // Display parameter 0x05: side by side, position 1.
  if (!startAll(true, 0x0500)) GTEST_SKIP() << "no Xorg with the dummy driver";
  // One 2048 x 768 CRTC (the pointer can only go where a CRTC shows), split into two
  // RandR monitors: "left" on the dummy output and "right" beside it.
  const std::vector<std::vector<std::string>> xrandr = {
      {"--newmode", "tpx2048", "130.0", "2048", "2096", "2128", "2208", "768", "771", "777", "800"},
      {"--addmode", "DUMMY0", "tpx2048"},
      {"--output", "DUMMY0", "--mode", "tpx2048"},
      {"--setmonitor", "left", "1024/270x768/203+0+0", "DUMMY0"},
      {"--setmonitor", "right", "1024/270x768/203+1024+0", "none"},
  };
  for (const auto& args : xrandr) {
    const auto r = tpx::testing::runProgram("/usr/bin/xrandr", args);
    ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
  }
  x->watchClicks();  // a window over the whole, wider screen
  // The driver learns the monitors when it starts: restart it now that they exist.
  daemon->signal(SIGTERM);
  daemon->wait();
  daemon.emplace(tpx::testing::programPath("TpxRs232"), std::vector<std::string>{"--allow-pty", "--pointer", "xtest"},
                 sandbox.path("daemon.out"), sandbox.path("daemon.log"));
  std::this_thread::sleep_for(1500ms);

  controller->tap(2048, 2048, 80);
  const auto clicks = x->clicks(2);
  ASSERT_EQ(clicks.size(), 2u) << tpx::testing::readFile(sandbox.path("daemon.log"));
  EXPECT_EQ(clicks[0].button, 1u);
  EXPECT_GE(clicks[0].x, 1024);  // on the second monitor
  EXPECT_EQ(clicks[0].x, 1024 + 512);
  EXPECT_EQ(clicks[0].y, 383);
}

}  // namespace
}  // namespace tpx::driver
