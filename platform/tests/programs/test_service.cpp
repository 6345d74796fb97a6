// A test service. Started by the service manager it runs as the service named by its first
// argument (default "TpxTestService"), accepts stop and shutdown, and appends what it does
// to service.log in its working folder: "start cwd=... registry=..." and "control N".
// Control 200 makes it end without reporting, as a crashed service would.
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "tpx/platform/process/services.h"

namespace svc = tpx::svc;

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "TpxTestService";
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;  // guarded by lock
  auto log = [](const std::string& line) { std::ofstream("service.log", std::ios::app) << line << "\n"; };

  const auto error = svc::runServiceDispatcher(name, [&](const std::vector<std::string>& args) {
    const char* registry = std::getenv("TPX_REGISTRY");
    log("start " + args.at(0) + " cwd=" + std::filesystem::current_path().string() +
        " registry=" + (registry ? registry : ""));
    svc::registerControlHandler(name, [&](uint32_t code) {
      log("control " + std::to_string(code));
      if (code == 200) ::_exit(3);
      if (code == svc::kControlStop || code == svc::kControlShutdown) {
        svc::Status s;
        s.currentState = svc::State::StopPending;
        svc::setServiceStatus(s);
        std::lock_guard guard(lock);
        stopping = true;
        changed.notify_all();
      }
    });
    svc::Status running;
    running.currentState = svc::State::Running;
    running.controlsAccepted = svc::kAcceptStop | svc::kAcceptShutdown;
    svc::setServiceStatus(running);
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return stopping; });
    log("stopped");
    svc::Status stopped;
    svc::setServiceStatus(stopped);
  });
  if (error != svc::Error::Success) {
    std::cerr << "test_service: " << svc::describe(error) << "\n";
    return static_cast<int>(error) % 256;
  }
  return 0;
}
