// What tpxctl says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"
#include "tpxctl_command.h"

inline constexpr tpx::ProgramHelp kProgramHelp{"tpxctl", "looks after the touch controllers from a shell",
                                               tpx::tpxctl::printUsage, "1"};
