// Test support: a Wayland desktop of our own, weston with its headless backend (rendered in
// memory by pixman, so screenshots show what a screen would) and XWayland for X clients.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tpx/testing/sandbox.h"

namespace tpx::testing {

class Weston {
 public:
  // Starts weston on one 1024 x 768 output and points $WAYLAND_DISPLAY at it and $DISPLAY
  // at its XWayland; null when weston cannot run here, with the reason in `why`.
  static std::unique_ptr<Weston> start(Sandbox& sandbox, std::string& why);
  ~Weston();
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // Saves what the output shows as a PNG file (weston's screenshooter); false when it cannot.
  bool screenshot(const std::string& path);

 private:
  Weston() = default;
  std::string dir_;
  std::optional<BackgroundProgram> process_;
};

}  // namespace tpx::testing
