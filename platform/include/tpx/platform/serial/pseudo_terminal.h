// A pseudo-terminal that plays a serial line: the master is the controller's end, the
// slave (a tty path) is what the host opens as its COM port.
#pragma once

#include <string>

#include "tpx/platform/unique_fd.h"

namespace tpx {

struct PseudoTerminal {
  UniqueFd master;
  // Kept open so the master never sees a hang-up while no host has the port open, and so
  // the line stays raw (no echo of the controller's bytes) from the start.
  UniqueFd slaveKeepAlive;
  std::string slavePath;

  // Creates the pair; false when the system has no pseudo-terminals to give.
  bool open();
  // Closes the controller's end: the host's port hangs up.
  void hangUp();
};

}  // namespace tpx
