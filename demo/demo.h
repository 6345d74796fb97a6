// tpxdemo: the touch driver on the simulated controller, narrated.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tpx::demo {

// Its options.
void printUsage(std::ostream& out);

// The program with its arguments (without the program name); returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace tpx::demo
