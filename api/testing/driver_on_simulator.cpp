/*
 * Runs simulated controllers and the driver daemons as child processes inside a sandbox's folders,
 * and lets a test drive and observe them. The constructor starts the simulators first, then the
 * daemons, then waits until the registry lists the controllers; the first failure it detects fills
 * failure_ and ends construction early. After that, data flows through files: act() writes script
 * lines into a simulator's FIFO, and tests read back the simulator logs and the pointer record
 * file. simulators_ and actions_ share one index, the controller number, with serial controllers
 * first and USB ones after them.
 */
#include "driver_on_simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::testing {

std::unique_ptr<BackgroundProgram> startDaemon(const Sandbox& sandbox, bool xtest) {
  std::vector<std::string> args{"--allow-pty", "--pointer", "record:" + sandbox.path("p.log")};
  // The second --pointer adds an output beside the record file, which tests still read through
  // pointerRecords().
  if (xtest) args.insert(args.end(), {"--pointer", "xtest"});
  return std::make_unique<BackgroundProgram>(programPath("TpxRs232"), args, sandbox.path("daemon.out"),
                                             sandbox.path("daemon.log"));
}

std::unique_ptr<BackgroundProgram> startUsbDaemon(const Sandbox& sandbox, bool xtest) {
  std::vector<std::string> args{"--usb", "--simulated-hid", "--pointer", "record:" + sandbox.path("p.log")};
  if (xtest) args.insert(args.end(), {"--pointer", "xtest"});
  return std::make_unique<BackgroundProgram>(programPath("TpxRs232"), args, sandbox.path("usb-daemon.out"),
                                             sandbox.path("usb-daemon.log"));
}

namespace {
// Controller i gets COM(3 + i), so controller 1 is COM4. The name given to the simulator and the
// COMPORT value in the registry both derive from this constant and have to agree.
constexpr int kFirstComPort = 3;
// The files of controller i: "sim.log" for the first, "sim1.log" for the second, ...
std::string simFile(const Sandbox& sandbox, int controller, const std::string& ext) {
  return sandbox.path("sim" + (controller == 0 ? std::string() : std::to_string(controller)) + "." + ext);
}
}  // namespace

std::string DriverOnSimulator::logPath(int controller) const { return simFile(sandbox_, controller, "log"); }

// Used for the first start and again by replugUsb(), so every step must cope with a slot that
// already holds a descriptor and an ended simulator. On failure it returns false with the reason
// in failure_.
bool DriverOnSimulator::startSimulator(int controller, bool usb) {
  // The simulator reads its actions from a FIFO that this process holds open for reading
  // and writing, so neither side waits for the other to open it and no end of file comes.
  const std::string fifo = simFile(sandbox_, controller, "actions");
  ::unlink(fifo.c_str());  // a replugged controller's is made anew
  // mkfifo fails on an existing path, which is why the old one is unlinked first. O_CLOEXEC keeps
  // this descriptor out of the programs started later.
  const int fd = ::mkfifo(fifo.c_str(), 0600) == 0 ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) {
    failure_ = "cannot make the simulator's input";
    return false;
  }
  const auto at = static_cast<size_t>(controller);
  // New slots are filled with -1, meaning no FIFO; the destructor closes only descriptors from 0
  // up.
  if (actions_.size() <= at) actions_.resize(at + 1, -1);
  if (actions_[at] >= 0) ::close(actions_[at]);
  actions_[at] = fd;
  const std::string com = "COM" + std::to_string(kFirstComPort + controller);
  // With sh -c, the argument after the command text becomes $0 and the rest "$@", so the shell
  // runs tpxsim with its options and the FIFO as standard input. The exec replaces the shell, so a
  // SIGTERM sent to this program reaches the simulator itself.
  std::vector<std::string> args{"-c",
                                "exec \"$0\" \"$@\" < \"" + fifo + "\"",
                                programPath("tpxsim"),
                                "--script",
                                "-",
                                "--log",
                                logPath(controller)};
  if (usb)
    args.push_back("--usb");
  else
    args.insert(args.end(), {"--register", com});
  if (simulators_.size() <= at) simulators_.resize(at + 1);
  simulators_[at] = std::make_unique<BackgroundProgram>("/bin/sh", args, simFile(sandbox_, controller, "out"),
                                                        simFile(sandbox_, controller, "err"));
  // The simulator's own message shows that its port or USB controller exists; only then may the
  // registry or a daemon refer to it.
  if (!waitForText(simFile(sandbox_, controller, "out"), usb ? "USB controller on" : "registered as " + com)) {
    failure_ = "the simulator did not start: " + readFile(simFile(sandbox_, controller, "err"));
    return false;
  }
  // Only a serial controller has a COM port to record in its device slot.
  if (usb) return true;
  reg::Registry registry(sandbox_.machineRegistry(), sandbox_.userRegistry());
  if (reg::setDword(registry, protocol::deviceKey(static_cast<unsigned>(controller)), "COMPORT",
                    static_cast<uint32_t>(kFirstComPort + controller)) != reg::Result::Success) {
    failure_ = "cannot set COMPORT";
    return false;
  }
  return true;
}

// With controllers = 2 and usbControllers = 1, indexes 0 and 1 are serial and index 2 is USB. An
// early return leaves the daemons not yet started as null pointers, which the destructor skips, so
// callers learn of the failure from failure() alone.
DriverOnSimulator::DriverOnSimulator(const Sandbox& sandbox, DriverOptions options) : sandbox_(sandbox) {
  const int all = options.controllers + options.usbControllers;
  for (int i = 0; i < all; ++i)
    if (!startSimulator(i, i >= options.controllers)) return;
  // Installed, the daemons are linked from the system folder, where their versions are read.
  std::error_code ec;
  std::filesystem::create_directories(sandbox.path("system/drivers"), ec);
  std::filesystem::create_symlink(programPath("TpxRs232"), sandbox.path("system/drivers/TpxRs232"), ec);
  std::filesystem::create_symlink(programPath("TpxRs232"), sandbox.path("system/drivers/TPXUSB"), ec);
  daemon_ = startDaemon(sandbox, options.xtest);
  if (options.usbControllers > 0) usbDaemon_ = startUsbDaemon(sandbox, options.xtest);
  // The drivers list each controller once they have opened it. The USB driver takes its
  // controllers in the order the folder lists them: any USB controller may be USB_DEVICE0.
  for (int i = 0; i < options.controllers; ++i)
    if (!waitListed(protocol::controllerListValue(static_cast<unsigned>(i)), i)) return;
  // A single USB controller must be the simulator right after the serial ones, so its log can be
  // checked for the handshake. With several, a list position does not tell which simulator it is,
  // and -1 limits the wait to the listing.
  for (int j = 0; j < options.usbControllers; ++j)
    if (!waitListed(protocol::controllerListValue(static_cast<unsigned>(j), protocol::kUsbKeys),
                    options.usbControllers == 1 ? options.controllers : -1))
      return;
}

// Polls every 20 ms for up to 15 seconds until the value exists; its content is not looked at. A
// negative controller skips the handshake check that follows.
bool DriverOnSimulator::waitListed(const std::string& name, int controller) {
  reg::Registry registry(sandbox_.machineRegistry(), sandbox_.userRegistry());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  uint32_t listed = 0;
  while (reg::queryDword(registry, protocol::kTpxRootKey, name, listed) != reg::Result::Success) {
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "the driver did not list " + name + ": " + readFile(sandbox_.path("daemon.log")) +
                 readFile(sandbox_.path("usb-daemon.log"));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Its open handshake ends with "GP9E"; the controller is quiet after that.
  if (controller >= 0 && !simulatorSaw("host: GP9E", 5000, controller)) {
    failure_ = "no open handshake: " + simulatorLog(controller);
    return false;
  }
  return true;
}

// The daemons are ended and waited for while the simulators still run, because simulators_ is
// destroyed only after this body. Null pointers come from a construction that stopped early or had
// no USB controllers.
DriverOnSimulator::~DriverOnSimulator() {
  for (auto* d : {&daemon_, &usbDaemon_}) {
    if (!*d) continue;
    (*d)->signal(SIGTERM);
    (*d)->wait();
  }
  for (int fd : actions_)
    if (fd >= 0) ::close(fd);
}

bool DriverOnSimulator::restartDaemon() {
  if (!daemon_) return false;
  // The log already holds the handshake of the earlier start, so the search below begins at the
  // length it had before the kill.
  const size_t seen = simulatorLog().size();
  daemon_->signal(SIGKILL);
  daemon_->wait();
  daemon_ = startDaemon(sandbox_);
  // 750 rounds of 20 ms give the new daemon about 15 seconds. Only the first controller's log is
  // searched.
  for (int i = 0; i < 750; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (simulatorLog().find("host: GP9E", seen) != std::string::npos) return true;
  return false;
}

// Returns false at once for an index that never had a simulator. Otherwise the order is unplug,
// wait for the delisting, stay away, plug in, wait for the listing.
bool DriverOnSimulator::replugUsb(int controller, const std::string& listName, std::chrono::milliseconds away) {
  const auto at = static_cast<size_t>(controller);
  if (at >= simulators_.size() || !simulators_[at]) return false;
  simulators_[at]->signal(SIGTERM);  // the simulator takes its socket away as it ends: the unplug
  simulators_[at]->wait();
  reg::Registry registry(sandbox_.machineRegistry(), sandbox_.userRegistry());
  uint32_t listed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The old entry must be gone before the new simulator starts; otherwise waitListed() would find
  // it and take it for the new listing.
  while (reg::queryDword(registry, protocol::kTpxRootKey, listName, listed) == reg::Result::Success) {
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "the USB driver still lists " + listName + " after the unplug";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(away);
  return startSimulator(controller, true) && waitListed(listName, controller);
}

// The added newline completes the last action's line. True means the whole text was written in one
// call; an index past the end, or a negative one, which becomes a huge size_t, gives false without
// a write.
bool DriverOnSimulator::act(const std::string& actions, int controller) const {
  const std::string text = actions + "\n";
  const auto i = static_cast<size_t>(controller);
  return i < actions_.size() && ::write(actions_[i], text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string DriverOnSimulator::pointerRecords() const { return readFile(sandbox_.path("p.log")); }

std::string DriverOnSimulator::simulatorLog(int controller) const { return readFile(logPath(controller)); }

bool DriverOnSimulator::simulatorSaw(const std::string& text, int timeoutMs, int controller) const {
  return waitForText(logPath(controller), text, timeoutMs);
}

}  // namespace tpx::testing
