// TpxRs232: the touch driver daemon.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tpx::driver {

// Its options.
void printUsage(std::ostream& out);

// The program with its arguments (without the program name); returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace tpx::driver
