// The tpxsc command: create, delete, start, stop, control and query services, with the
// arguments, output and exit codes that Windows users know from sc.exe.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::tpxsc {

// The command lines it takes and what they do.
void printUsage(std::ostream& out);

// Runs one command line (without the program name); returns the exit status: 0, or the
// Win32 error number modulo 256 (1 where that would be 0).
int run(const std::vector<std::string>& args, reg::Registry& registry, std::ostream& out, std::ostream& err);

}  // namespace tpx::tpxsc
