/*
 * Sets up ports, simulators and the driver daemon for a test, then reads back what reached each
 * port. The constructor finishes one port before starting the next, and starts the daemon only
 * when all ports and slot settings are in place. A step that fails records its reason and ends the
 * setup there, so callers check failure() first. Later queries take commands from the simulators'
 * logs and raw bytes from the empty ports' terminals.
 */
#include "scan_testbed.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "driver_on_simulator.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::testing {

// What one port needs to stay alive: either the opened terminal or the running simulator. An empty
// `log` marks a port without a simulator, and commandsSeen relies on that.
struct ScanTestbed::Line {
  TestbedPort port;
  PseudoTerminal empty;                          // a port with nothing on it
  std::unique_ptr<BackgroundProgram> simulator;  // or the simulated controller
  std::string log;
};

ScanTestbed::ScanTestbed(const Sandbox& sandbox, std::vector<TestbedPort> ports) : sandbox_(sandbox) {
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  const std::string script = sandbox.path("quiet.script");
  std::ofstream(script) << "# answers commands, touches nothing\n";
  for (const TestbedPort& p : ports) {
    auto l = std::make_unique<Line>();
    l->port = p;
    const std::string com = "COM" + std::to_string(p.com);
    if (p.controller) {
      l->log = sandbox.path(com + ".sim.log");
      l->simulator = std::make_unique<BackgroundProgram>(
          programPath("tpxsim"), std::vector<std::string>{"--register", com, "--script", script, "--log", l->log},
          sandbox.path(com + ".sim.out"), sandbox.path(com + ".sim.err"));
      // The simulator registers its own port, so waiting for its message keeps the COM map in the
      // order of `ports`.
      if (!waitForText(sandbox.path(com + ".sim.out"), "registered as " + com)) {
        failure_ = "the simulator on " + com + " did not start: " + readFile(sandbox.path(com + ".sim.err"));
        return;
      }
    } else if (!l->empty.open() || commap::assign(registry, l->empty.slavePath, p.com) != reg::Result::Success) {
      failure_ = "cannot register an empty " + com;
      return;
    }
    // The slot is assigned before the daemon starts, so the setting is already there when the
    // daemon comes up.
    if (p.heldOnSlot >= 0 && reg::setDword(registry, protocol::deviceKey(static_cast<unsigned>(p.heldOnSlot)),
                                           "COMPORT", static_cast<uint32_t>(p.com)) != reg::Result::Success) {
      failure_ = "cannot set COMPORT";
      return;
    }
    lines_.push_back(std::move(l));
  }
  daemon_ = startDaemon(sandbox);
  for (const auto& l : lines_) {
    if (l->port.heldOnSlot < 0) continue;
    // These frames must be the last ones in the simulator's log before the port counts as open. A
    // held port therefore needs `controller` set: without a log no command is ever seen, and the
    // wait runs its full 15 seconds.
    if (!waitForLastCommands(l->port.com, {"Z", "R", "Uu", "GP9E"}, 15000)) {
      failure_ =
          "the driver did not open COM" + std::to_string(l->port.com) + ": " + readFile(sandbox.path("daemon.log"));
      return;
    }
  }
}

ScanTestbed::~ScanTestbed() {
  // There is no daemon when the setup failed early. Otherwise it is ended and waited for here,
  // while the terminals and simulators it uses still exist.
  if (daemon_) {
    daemon_->signal(SIGTERM);
    daemon_->wait();
  }
}

ScanTestbed::Line* ScanTestbed::line(int com) const {
  for (const auto& l : lines_)
    if (l->port.com == com) return l.get();
  return nullptr;
}

std::vector<std::string> ScanTestbed::commandsSeen(int com) const {
  std::vector<std::string> seen;
  const Line* l = line(com);
  if (l == nullptr || l->log.empty()) return seen;
  std::istringstream log(readFile(l->log));
  for (std::string text; std::getline(log, text);) {
    const auto at = text.find("host: ");
    if (at == std::string::npos) continue;
    // Skips the six characters of "host: " and keeps the first word after them, so "host: MI"
    // yields "MI". Log lines without that marker are passed over.
    std::istringstream rest(text.substr(at + 6));
    std::string frame;
    rest >> frame;
    seen.push_back(frame);
  }
  return seen;
}

bool ScanTestbed::waitForLastCommands(int com, const std::vector<std::string>& commands, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto seen = commandsSeen(com);
    // The size test keeps the iterator from going before the start of `seen`. With MI, Z, R seen
    // and Z, R wanted, the comparison starts at index 1.
    if (seen.size() >= commands.size() &&
        std::equal(commands.begin(), commands.end(), seen.end() - static_cast<long>(commands.size())))
      return true;
    // The deadline is tested after the log, so even a timeout of 0 looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<uint8_t> ScanTestbed::bytesWritten(int com) {
  std::vector<uint8_t> bytes;
  Line* l = line(com);
  if (l == nullptr || !l->empty.master.valid()) return bytes;
  pollfd p{l->empty.master.get(), POLLIN, 0};
  uint8_t buf[256];
  // A poll timeout of 0 takes only what is already there and never waits. Reading removes the
  // bytes from the terminal, so a second call returns just what was written since the first.
  while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

}  // namespace tpx::testing
