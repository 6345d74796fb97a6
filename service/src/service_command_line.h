// The program's command line: "-v" describes the service, "-i" installs and starts it, "-u"
// removes it, "-s" stops the installed service and then runs as the service; anything else
// (or nothing) runs as the service. Only the first argument counts, compared without case.
// Messages go through the platform's message boxes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::service {

struct CommandLineContext {
  reg::Registry& registry;
  std::string serviceName;
  int majorVersion = 1, minorVersion = 0;
  std::string programPath;  // what "-i" installs: the running program's full path
};

// The process's exit code when the command line's action ends the program; nothing when
// the program goes on to run as the service.
std::optional<int> runCommandLine(const std::vector<std::string>& args, const CommandLineContext& context);

// The running program's full path (/proc/self/exe, resolved).
std::string runningProgramPath();

}  // namespace tpx::service
