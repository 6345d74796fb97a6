// tpxdemo: the touch driver on the simulated controller, narrated.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tpx/platform/process/child_process.h"

namespace tpx::demo {

// Its options.
void printUsage(std::ostream& out);

// The program with its arguments (without the program name); returns the exit status. The
// driver is started through `starter`.
int run(const std::vector<std::string>& args, proc::ChildStarter& starter = proc::ChildStarter::real());

}  // namespace tpx::demo
