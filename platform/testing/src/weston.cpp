/*
 * Runs a headless Weston with XWayland, so that Wayland and X programs under test share one
 * virtual 1024 x 768 screen. Starting it prepares the runtime folder, launches the compositor and
 * polls its log until both kinds of client could connect. The environment variables that lead
 * clients there are set after that. Screenshots come from Weston's own tool, run as a separate
 * program.
 */
#include "tpx/testing/weston.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tpx::testing {
namespace fs = std::filesystem;

namespace {
constexpr const char* kWeston = "/usr/bin/weston";
constexpr const char* kScreenshooter = "/usr/bin/weston-screenshooter";
}  // namespace

std::unique_ptr<Weston> Weston::start(Sandbox& sandbox, std::string& why) {
  if (!fs::exists(kWeston)) {
    why = "no weston";
    return nullptr;
  }
  // Wayland's sockets live in $XDG_RUNTIME_DIR, which must be private.
  const std::string runtime = sandbox.path("xdg-run");
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string socket = "tpx-wayland";
  std::unique_ptr<Weston> w(new Weston);
  w->dir_ = sandbox.dir();
  const std::string log = sandbox.path("weston.log");
  w->process_.emplace(
      kWeston,
      std::vector<std::string>{"--backend=headless-backend.so", "--socket=" + socket, "--width=1024", "--height=768",
                               "--use-pixman", "--xwayland", "--debug", "--idle-time=0", "--no-config", "--log=" + log},
      sandbox.path("weston.out"), sandbox.path("weston.err"));
  // Ready when its socket is there and XWayland's display is named in the log.
  std::string display;
  // About 10 s at most (500 times 20 ms), and less when the process ends early.
  for (int i = 0; i < 500 && display.empty() && w->process_->running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string text = readFile(log);
    const std::string mark = "xserver listening on display ";
    const auto at = text.find(mark);
    if (at == std::string::npos || !fs::exists(runtime + "/" + socket)) continue;
    // The name is what lies between the mark and the line's end. With the mark (29 characters) at
    // 100 and the newline at 131, two characters from 129 on are taken, such as ":1".
    display = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
  }
  if (display.empty()) {
    why = "weston did not start: " + readFile(sandbox.path("weston.err")) + readFile(log);
    return nullptr;
  }
  ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  ::setenv("DISPLAY", display.c_str(), 1);
  return w;
}

Weston::~Weston() {
  // A compositor still there after 5 s is killed when `process_` is destroyed.
  if (process_) process_->signal(SIGTERM), process_->wait(5000);
  ::unsetenv("WAYLAND_DISPLAY");
}

bool Weston::screenshot(const std::string& path) {
  // The screenshooter writes wayland-screenshot-<time>.png into its current folder.
  const std::string folder = dir_ + "/shots";
  // The folder is emptied first, so the file found below can only be the new shot.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The paths go in as $0 and $1, so spaces in them need no escaping. With exec, the exit code is
  // the screenshooter's own.
  const auto r = runProgram("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\"", folder, kScreenshooter});
  if (r.exitCode != 0) return false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing, ec);
    return !ec;
  }
  // Reached when the tool reported success but left no file.
  return false;
}

}  // namespace tpx::testing
