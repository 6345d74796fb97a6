// The driver as a user runs it, for end-to-end tests and the benchmark: simulated
// controllers on pseudo-terminals registered as COM3, COM4, ..., their slots set to them in
// the store, and
// the daemon TpxRs232 writing its pointer records to a file, all in the sandbox's folders;
// simulated USB controllers too, with the USB driver (TpxRs232 --usb) writing to the same file.
// The test plays the user's finger through the simulator's standard input.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tpx/testing/sandbox.h"

namespace tpx::testing {

struct DriverOptions {
  // Also deliver pointer input to the X server on $DISPLAY (besides the record file).
  bool xtest = false;
  // How many simulated controllers: controller i on COM(3 + i), in device slot i.
  int controllers = 1;
  // How many simulated USB controllers: controller `controllers` + j is USB_DEVICE<j>.
  int usbControllers = 0;
};

class DriverOnSimulator {
 public:
  explicit DriverOnSimulator(const Sandbox& sandbox, DriverOptions options = {});
  ~DriverOnSimulator();

  // Empty when the driver has opened every controller's port and listed it; else what went
  // wrong.
  const std::string& failure() const { return failure_; }
  // The simulator's log: one "host: FRAME   reply: ..." line per command frame.
  std::string simulatorLog(int controller = 0) const;
  // Waits until the simulator's log contains text.
  bool simulatorSaw(const std::string& text, int timeoutMs = 5000, int controller = 0) const;
  // Gives the simulator script actions ("tap 1024 2048 80ms"), one a line ("hangup"
  // unplugs a USB controller).
  bool act(const std::string& actions, int controller = 0) const;
  // The daemon's pointer records so far, one a line.
  std::string pointerRecords() const;
  // Unplugs the simulated USB controller `controller` (its simulator ends and takes its
  // socket away), leaves it out for `away` once the USB driver no longer lists it as
  // `listName`, and plugs a new one in its place; true once the driver has listed and opened it.
  bool replugUsb(int controller, const std::string& listName, std::chrono::milliseconds away);
  // Kills the daemon (SIGKILL, as a crash ends it) and starts it again; true once the new
  // one has opened the first controller's port again (its open handshake).
  bool restartDaemon();

 private:
  std::string logPath(int controller) const;
  bool startSimulator(int controller, bool usb);
  // Waits until the driver lists `name` and has opened its slot (its handshake's last frame).
  bool waitListed(const std::string& name, int controller);

  const Sandbox& sandbox_;
  std::vector<std::unique_ptr<BackgroundProgram>> simulators_;
  std::unique_ptr<BackgroundProgram> daemon_, usbDaemon_;
  std::string failure_;
  std::vector<int> actions_;  // the write ends of the simulators' standard inputs (FIFOs)
};

// Starts the daemon with the options every test of the library needs; the one place that
// says how the daemon is started. `xtest`: pointer input to $DISPLAY too.
std::unique_ptr<BackgroundProgram> startDaemon(const Sandbox& sandbox, bool xtest = false);
// The USB driver on the simulated USB controllers, its records to the same file.
std::unique_ptr<BackgroundProgram> startUsbDaemon(const Sandbox& sandbox, bool xtest = false);

}  // namespace tpx::testing
