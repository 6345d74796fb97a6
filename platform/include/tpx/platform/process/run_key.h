// Start at log-on: each REG_SZ value of the machine's Run key is a command line that the
// log-on program (tpxlogon, run by an XDG autostart entry) starts when a user logs on.
#pragma once

#include <string>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::runkey {

inline constexpr const char* kRunKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Outcome {
  std::string valueName;
  std::string command;
  int pid = -1;          // the started process, or -1
  std::string error;     // why it did not start
  bool refused = false;  // not trusted: the value or the program may be changed by others
};

// Starts every REG_SZ command of the Run key (split as Windows splits command lines, no
// shell; the program looked up as proc::findProgram does), not waiting for any of them.
// Values of other types are skipped. An absent key starts nothing. A command is refused
// unless only root can change its value (Key::rootOnly) and its program (trust.h).
std::vector<Outcome> startRunKeyCommands(reg::Registry& registry);

}  // namespace tpx::runkey
