// The tpxreg command: query, add and delete keys and values of the registry store, with
// the arguments and the output layout that Windows users know from reg.exe.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::tpxreg {

// The command lines it takes and what they do.
void printUsage(std::ostream& out);

// Runs one command line (without the program name); returns the exit status.
int run(const std::vector<std::string>& args, reg::Registry& registry, std::ostream& out, std::ostream& err,
        std::istream& in);

}  // namespace tpx::tpxreg
