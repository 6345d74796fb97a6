// What tpxsim says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"
#include "tpxsim_command.h"

inline constexpr tpx::ProgramHelp kProgramHelp{
    "tpxsim", "a simulated serial touch controller, on a pseudo-terminal or a tty", tpx::sim::printUsage, "1"};
