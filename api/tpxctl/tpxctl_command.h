// tpxctl: the touch controllers of this machine from a shell, on the library's header alone.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tpx::tpxctl {

// The commands, their arguments and the keys of "set".
void printUsage(std::ostream& out);

// Runs one command line (without the program name); returns the exit status: 0 done,
// 1 the controller or driver failed, 2 a usage error.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tpx::tpxctl
