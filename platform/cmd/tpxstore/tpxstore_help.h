// What tpxstore says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Writes the usage text to whichever stream the caller passes, so one text, reached through
// kProgramHelp, serves both a help request on stdout and wrong arguments on stderr.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: tpxstore setup

Creates the machine store ($TPX_REGISTRY) and the member hive beside it where they do not
exist, and moves the values members may change into the member hive. Run by root from
tpx-store-setup, which also sets the files' owners and modes.
)";
}

inline constexpr tpx::ProgramHelp kProgramHelp{"tpxstore", "sets up the machine store's two hives", printProgramUsage,
                                               "8"};
