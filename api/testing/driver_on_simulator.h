// The driver as a user runs it, for end-to-end tests and the benchmark: the simulated
// controller on a pseudo-terminal registered as COM3, slot 0 set to COM3 in the store, and
// the daemon TpxRs232 writing its pointer records to a file, all in the sandbox's folders.
// The test plays the user's finger through the simulator's standard input.
#pragma once

#include <memory>
#include <string>

#include "tpx/testing/sandbox.h"

namespace tpx::testing {

class DriverOnSimulator {
 public:
  explicit DriverOnSimulator(const Sandbox& sandbox);
  ~DriverOnSimulator();

  // Empty when the driver has opened COM3 and listed RS232_DEVICE0; else what went wrong.
  const std::string& failure() const { return failure_; }
  // The simulator's log: one "host: FRAME   reply: ..." line per command frame.
  std::string simulatorLog() const;
  // Waits until the simulator's log contains text.
  bool simulatorSaw(const std::string& text, int timeoutMs = 5000) const;
  // Gives the simulator script actions ("tap 1024 2048 80ms"), one a line.
  bool act(const std::string& actions) const;
  // The daemon's pointer records so far, one a line.
  std::string pointerRecords() const;

 private:
  const Sandbox& sandbox_;
  std::unique_ptr<BackgroundProgram> simulator_;
  std::unique_ptr<BackgroundProgram> daemon_;
  std::string failure_;
  int actions_ = -1;  // the write end of the simulator's standard input (a FIFO)
};

// Starts the daemon with the options every test of the library needs; the one place that
// says how the daemon is started.
std::unique_ptr<BackgroundProgram> startDaemon(const Sandbox& sandbox);

}  // namespace tpx::testing
