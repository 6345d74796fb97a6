// tpxsim: a simulated touch controller on a serial line.
#pragma once

#include <string>
#include <vector>

namespace tpx::sim {

// The program with its arguments (without the program name); returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace tpx::sim
