/*
 * Runs a private X server for a test and watches, over one Xlib connection, the input that arrives
 * there. A free display number is picked, the process started and the connection retried until the
 * server answers; only then does $DISPLAY point at it. Monitor layouts are made by xrandr as a
 * separate program, which finds the server through $DISPLAY. Input has to be watched before clicks
 * or keys are read, since only the watching window selects those events. A restart brings a new
 * connection, so the window must be made again.
 */
#include "tpx/testing/x_server.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// Last: Xlib's macros clash with ordinary names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tpx::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both layouts fill the 2048 x 768 virtual screen, which at 4 bytes a pixel takes 6144 of the
// 16384 KiB. The wide sync ranges let the made-up modes pass: 130 MHz over 2208 x 800 is about 59
// kHz and 74 Hz. Without AutoAddDevices, the machine's real keyboard and mouse stay out of the
// test.
constexpr const char* kDummyConfig = R"(Section "Device"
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

}  // namespace

std::unique_ptr<XServer> XServer::start(Sandbox& sandbox, Kind kind, std::vector<std::string> extraArgs) {
  const bool dummy = kind == Kind::XorgDummy;
  const char* program = dummy ? "/usr/bin/Xorg" : "/usr/bin/Xvfb";
  if (!fs::exists(program) || (dummy && !fs::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))) return nullptr;
  // Either a socket or a lock file marks a number as taken, so with :70 in use the server gets
  // :71.
  int n = 70;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) ++n;
  const std::string display = ":" + std::to_string(n);
  std::vector<std::string> args;
  if (dummy) {
    std::ofstream(sandbox.path("xorg.conf")) << kDummyConfig;
    // With -noreset the server keeps its state when its last client leaves, so a layout set by one
    // xrandr call is still there for the next.
    args = {display, "-config",  sandbox.path("xorg.conf"), "-configdir",  sandbox.dir(), "-noreset", "-nolisten",
            "tcp",   "-logfile", sandbox.path("xorg.log"),  "-novtswitch", "-sharevts"};
  } else {
    args = {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
  }
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  auto server = std::make_unique<XServer>();
  server->program_ = program;
  server->args_ = args;
  server->display_ = display;
  server->logs_ = {sandbox.path("x.out"), sandbox.path("x.err")};
  // On failure the half-started server is ended by the destructor, and $DISPLAY stays as it was.
  if (!server->run()) return nullptr;
  ::setenv("DISPLAY", display.c_str(), 1);
  return server;
}

XServer::~XServer() { end(); }

bool XServer::restart() {
  // The old server must be gone first, as the new one takes the same socket and lock.
  end();
  return run();
}

namespace {
// Runs xrandr with each argument list in turn; the first failure's text, or empty.
std::string runXrandr(const std::vector<std::vector<std::string>>& calls) {
  // Later calls build on earlier ones (a mode must exist before an output can use it), so the
  // first failure stops the run.
  for (const auto& args : calls) {
    const auto r = runProgram("/usr/bin/xrandr", args);
    if (r.exitCode != 0) return args[0] + ": " + r.err;
  }
  return {};
}
}  // namespace

std::string XServer::splitIntoTwoMonitors(const std::string& primary) {
  // One 2048 x 768 CRTC (the pointer can only go where a CRTC shows), split into two
  // RandR monitors: "left" on the dummy output and "right" beside it.
  auto name = [&](const std::string& n) { return (primary == n ? "*" : "") + n; };
  // A monitor's geometry reads width/mm x height/mm + x + y, and a leading star on its name makes
  // it primary. "none" gives the right one no output of its own, since DUMMY0 already belongs to
  // the left.
  return runXrandr({
      {"--newmode", "tpx2048", "130.0", "2048", "2096", "2128", "2208", "768", "771", "777", "800"},
      {"--addmode", "DUMMY0", "tpx2048"},
      {"--output", "DUMMY0", "--mode", "tpx2048"},
      {"--setmonitor", name("left"), "1024/270x768/203+0+0", "DUMMY0"},
      {"--setmonitor", name("right"), "1024/270x768/203+1024+0", "none"},
  });
}

std::string XServer::arrangeTwoOutputs(int leftWidth, const std::string& primary) {
  // A `leftWidth` of 1200 leaves 848 for the right. It must lie between 1 and 2047, or one output
  // would have no width.
  const int widths[] = {leftWidth, 2048 - leftWidth};
  std::vector<std::vector<std::string>> calls;
  for (int w : widths) {
    const std::string mode = "tpx" + std::to_string(w);
    // xrandr refuses a mode name that exists, so a width is made once: with 1024 on both sides,
    // the second round has nothing to do.
    if (!modes_.insert(w).second) continue;
    // The sync and total widths grow with the mode: 848 gives 896, 1000 and 1152.
    calls.push_back({"--newmode", mode, "65.0", std::to_string(w), std::to_string(w + 48), std::to_string(w + 152),
                     std::to_string(w + 304), "768", "771", "775", "798"});
    for (const char* output : {"DUMMY0", "DUMMY1"}) calls.push_back({"--addmode", output, mode});
  }
  calls.push_back({"--output", "DUMMY0", "--mode", "tpx" + std::to_string(widths[0]), "--pos", "0x0", "--output",
                   "DUMMY1", "--mode", "tpx" + std::to_string(widths[1]), "--pos", std::to_string(leftWidth) + "x0"});
  if (primary.empty())
    calls.push_back({"--noprimary"});
  else
    calls.push_back({"--output", primary == "left" ? "DUMMY0" : "DUMMY1", "--primary"});
  return runXrandr(calls);
}

void XServer::watchInput(bool takeFocus) {
  const int screen = DefaultScreen(dpy_);
  XSetWindowAttributes attrs{};
  // Override-redirect keeps a window manager from framing, moving or resizing the window.
  attrs.override_redirect = True;
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
  // The root's size as the server has it now (the display's own copy is from connect time).
  XWindowAttributes root{};
  XGetWindowAttributes(dpy_, RootWindow(dpy_, screen), &root);
  window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, static_cast<unsigned>(root.width),
                          static_cast<unsigned>(root.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attrs);
  XMapRaised(dpy_, window_);
  XEvent ev;
  // Focus can only be given to a window that is viewable, so its MapNotify is awaited. That event
  // comes because of StructureNotifyMask; without it this loop would not end.
  do XNextEvent(dpy_, &ev);
  while (ev.type != MapNotify);
  if (takeFocus) XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
  // Once this returns, the server has handled the requests above, so input sent next finds the
  // window and the focus in place. False keeps events already queued.
  XSync(dpy_, False);
}

void XServer::readEvents(size_t count, int timeoutMs, const std::function<size_t(const XEvent&)>& take) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t kept = 0;
  while (kept < count && std::chrono::steady_clock::now() < deadline) {
    // Reading stops as soon as `count` is reached, so further events stay queued for the next
    // call.
    while (XPending(dpy_) && kept < count) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      // `take` returns the total kept so far, not whether this event was kept.
      kept = take(ev);
    }
    std::this_thread::sleep_for(10ms);
  }
}

std::vector<Click> XServer::clicks(size_t count, int timeoutMs) {
  std::vector<Click> out;
  // Events of other types are read and dropped: key presses queued before the wanted clicks are
  // lost to a later keys(), and the other way round.
  readEvents(count, timeoutMs, [&out](const XEvent& ev) {
    if (ev.type == ButtonPress || ev.type == ButtonRelease)
      out.push_back({ev.type, ev.xbutton.button, ev.xbutton.x_root, ev.xbutton.y_root});
    return out.size();
  });
  return out;
}

std::vector<Key> XServer::keys(size_t count, int timeoutMs) {
  std::vector<Key> out;
  // Group 0 and level 0 give the key's unshifted symbol, so Shift with A still reports a small a.
  readEvents(count, timeoutMs, [this, &out](const XEvent& ev) {
    if (ev.type == KeyPress || ev.type == KeyRelease)
      out.push_back({ev.type == KeyPress, XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(ev.xkey.keycode), 0, 0),
                     ev.xkey.time, std::chrono::steady_clock::now()});
    return out.size();
  });
  return out;
}

std::pair<int, int> XServer::pointer() {
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // The position is relative to the root window, like that of the clicks.
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

bool XServer::run() {
  process_.emplace(program_, args_, logs_.first, logs_.second);
  // XOpenDisplay returns null until the server listens, so it is tried for about 10 s (500 times
  // 20 ms).
  for (int i = 0; i < 500 && !dpy_; ++i) {
    std::this_thread::sleep_for(20ms);
    dpy_ = XOpenDisplay(display_.c_str());
  }
  return dpy_ != nullptr;
}

void XServer::end() {
  // The connection goes first: Xlib ends the whole program when it finds the server gone from an
  // open one.
  if (dpy_) XCloseDisplay(dpy_);
  dpy_ = nullptr;
  if (process_) process_->signal(SIGTERM);
  // SIGTERM lets the server remove its socket and lock. One still running after 5 s is killed by
  // the reset. With everything cleared, a second call does nothing, as when the destructor follows
  // a failed start.
  if (process_) process_->wait(5000);
  process_.reset();
}

}  // namespace tpx::testing
