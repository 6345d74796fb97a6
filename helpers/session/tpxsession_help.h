// What tpxsession says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// The stream is a parameter because run() also prints this text to std::cerr when it refuses an
// argument.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: tpxsession

Hands the display areas of this desktop to the touch drivers now and whenever the monitors
change, and ends with the desktop session. The desktop runs it at log-on (the autostart
entry tpx-session.desktop). Any other argument is refused with status 2.
)";
}

// Consulted before run() checks argc, so --help and --version are answered and not refused.
inline constexpr tpx::ProgramHelp kProgramHelp{"tpxsession", "hands the desktop's display areas to the touch drivers",
                                               printProgramUsage, "1"};
