// Serial ports as a user has them when the scanner runs, for end-to-end tests and the
// benchmark: pseudo-terminals in the COM map (in the order given), a simulated controller
// on some of them, and the driver daemon running, holding some of them on its slots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/testing/sandbox.h"

namespace tpx::testing {

struct TestbedPort {
  int com = 0;
  bool controller = false;  // a simulated controller; else nothing answers
  int heldOnSlot = -1;      // the driver has it open on this slot before the scan
};

class ScanTestbed {
 public:
  ScanTestbed(const Sandbox& sandbox, std::vector<TestbedPort> ports);
  ~ScanTestbed();

  // Empty when everything is in place; else what went wrong.
  const std::string& failure() const { return failure_; }
  // The command frames the simulator on that port received so far, in order ("MI", "Z").
  std::vector<std::string> commandsSeen(int com) const;
  // Waits until the simulator on that port has received `commands` as its last ones.
  bool waitForLastCommands(int com, const std::vector<std::string>& commands, int timeoutMs = 10000) const;
  // The bytes written so far to a port with nothing on it.
  std::vector<uint8_t> bytesWritten(int com);

 private:
  struct Line;
  Line* line(int com) const;

  const Sandbox& sandbox_;
  std::vector<std::unique_ptr<Line>> lines_;
  std::unique_ptr<BackgroundProgram> daemon_;
  std::string failure_;
};

}  // namespace tpx::testing
