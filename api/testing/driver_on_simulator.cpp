#include "driver_on_simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tpx/platform/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::testing {

std::unique_ptr<BackgroundProgram> startDaemon(const Sandbox& sandbox) {
  return std::make_unique<BackgroundProgram>(
      programPath("TpxRs232"), std::vector<std::string>{"--allow-pty", "--pointer", "record:" + sandbox.path("p.log")},
      sandbox.path("daemon.out"), sandbox.path("daemon.log"));
}

DriverOnSimulator::DriverOnSimulator(const Sandbox& sandbox) : sandbox_(sandbox) {
  // The simulator reads its actions from a FIFO that this process holds open for reading
  // and writing, so neither side waits for the other to open it and no end of file comes.
  const std::string fifo = sandbox.path("sim.actions");
  if (::mkfifo(fifo.c_str(), 0600) != 0 || (actions_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
    failure_ = "cannot make the simulator's input";
    return;
  }
  simulator_ = std::make_unique<BackgroundProgram>(
      "/bin/sh",
      std::vector<std::string>{"-c", "exec \"$0\" \"$@\" < \"" + fifo + "\"", programPath("tpxsim"), "--script", "-",
                               "--register", "COM3", "--log", sandbox.path("sim.log")},
      sandbox.path("sim.out"), sandbox.path("sim.err"));
  if (!waitForText(sandbox.path("sim.out"), "registered as COM3")) {
    failure_ = "the simulator did not start: " + readFile(sandbox.path("sim.err"));
    return;
  }
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  if (reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3) != reg::Result::Success) {
    failure_ = "cannot set COMPORT";
    return;
  }
  // Installed, the daemon is linked from the system folder, where its version is read.
  std::error_code ec;
  std::filesystem::create_directories(sandbox.path("system/drivers"), ec);
  std::filesystem::create_symlink(programPath("TpxRs232"), sandbox.path("system/drivers/TpxRs232"), ec);
  daemon_ = startDaemon(sandbox);
  // The driver lists the controller once it has opened the port.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  uint32_t listed = 0;
  while (reg::queryDword(registry, protocol::kTpxRootKey, protocol::controllerListValue(0), listed) !=
         reg::Result::Success) {
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "the driver did not open COM3: " + readFile(sandbox.path("daemon.log"));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Its open handshake ends with "GP9E"; the controller is quiet after that.
  if (!simulatorSaw("host: GP9E")) failure_ = "no open handshake: " + simulatorLog();
}

DriverOnSimulator::~DriverOnSimulator() {
  if (daemon_) {
    daemon_->signal(SIGTERM);
    daemon_->wait();
  }
  if (actions_ >= 0) ::close(actions_);
}

bool DriverOnSimulator::act(const std::string& actions) const {
  const std::string text = actions + "\n";
  return actions_ >= 0 && ::write(actions_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string DriverOnSimulator::pointerRecords() const { return readFile(sandbox_.path("p.log")); }

std::string DriverOnSimulator::simulatorLog() const { return readFile(sandbox_.path("sim.log")); }

bool DriverOnSimulator::simulatorSaw(const std::string& text, int timeoutMs) const {
  return waitForText(sandbox_.path("sim.log"), text, timeoutMs);
}

}  // namespace tpx::testing
