// A test program with a top-level window titled "RClick": it says "ready" on stdout once
// the window is registered, handles messages on its main thread, and ends on WM_DESTROY.
// With a file argument it appends every message number it handles to that file.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tpx/platform/desktop/window_directory.h"

int main(int argc, char** argv) {
  bool destroyed = false;
  const std::string log = argc > 1 ? argv[1] : "";
  std::string error;
  auto window = tpx::win::Window::create(
      "TRClickForm", "RClick",
      [&](const tpx::win::Message& m) -> int64_t {
        if (!log.empty()) std::ofstream(log, std::ios::app) << m.message << "\n";
        if (m.message == tpx::win::kWmDestroy) destroyed = true;
        return 0;
      },
      &error);
  if (!window) {
    std::cerr << "rclick_window: " << error << "\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  while (!destroyed) window->waitAndDispatch(-1);
  return 0;
}
