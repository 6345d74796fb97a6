// Test support: an X server of our own on a free display number. Xvfb for one display;
// Xorg with the dummy video driver for a virtual screen that RandR splits into monitors.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tpx/testing/sandbox.h"

struct _XDisplay;
union _XEvent;

namespace tpx::testing {

struct Click {
  int type;  // ButtonPress or ButtonRelease
  unsigned button;
  int x, y;
};

struct Key {
  bool press;  // a press, or a release
  unsigned long keysym;
  unsigned long serverTime;                    // the server's time stamp, in ms
  std::chrono::steady_clock::time_point seen;  // when the test read it
};

class XServer {
 public:
  enum class Kind { Xvfb, XorgDummy };
  // Starts the server and points $DISPLAY at it; null when this kind cannot run here.
  // `extraArgs` go to the server (for instance "-extension", "RANDR").
  static std::unique_ptr<XServer> start(Sandbox& sandbox, Kind kind, std::vector<std::string> extraArgs = {});
  ~XServer();
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The server ends and a new one takes the same display, as when a desktop session restarts.
  bool restart();
  _XDisplay* display() const { return dpy_; }
  const std::string& name() const { return display_; }

  // Xorg dummy only: one 2048 x 768 output split into two RandR monitors, "left" at
  // (0, 0) and "right" at (1024, 0); `primary` ("left", "right" or empty for none) names
  // the one flagged primary. An error text, or empty on success.
  std::string splitIntoTwoMonitors(const std::string& primary = "");
  // Xorg dummy only, and not with the split: two outputs side by side over the 2048 x 768,
  // "left" (DUMMY0) `leftWidth` pixels wide at (0, 0) and "right" (DUMMY1) the rest, as a
  // user arranges monitors with xrandr (the server tells its clients through RandR's
  // notices). Called again, it rearranges them. An error text, or empty on success.
  std::string arrangeTwoOutputs(int leftWidth, const std::string& primary = "");

  // A window over the whole screen that reports button presses and releases, and key presses
  // and releases while it has the keyboard's focus (`takeFocus`; else the programs under
  // test keep it).
  void watchInput(bool takeFocus = false);
  // The clicks that came within the time-out, until `count` of them.
  std::vector<Click> clicks(size_t count, int timeoutMs = 5000);
  // The same for key presses and releases.
  std::vector<Key> keys(size_t count, int timeoutMs = 5000);
  std::pair<int, int> pointer();

 private:
  bool run();
  void end();
  // Reads events until `take` (given each one) says `count` were kept, or the time-out.
  void readEvents(size_t count, int timeoutMs, const std::function<size_t(const ::_XEvent&)>& take);

  std::string program_, display_;
  std::vector<std::string> args_;
  std::pair<std::string, std::string> logs_;
  std::optional<BackgroundProgram> process_;
  _XDisplay* dpy_ = nullptr;
  unsigned long window_ = 0;
  std::set<int> modes_;  // the widths whose modes arrangeTwoOutputs has made
};

}  // namespace tpx::testing
