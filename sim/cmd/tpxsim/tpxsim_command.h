// tpxsim: a simulated touch controller on a serial line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tpx::sim {

// Its options and script language.
void printUsage(std::ostream& out);

// The program with its arguments (without the program name) and its standard streams;
// returns the exit status: 0, 1 for a script that cannot be read or carried out (the
// message names its line), 2 for a mistake in the arguments.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tpx::sim
