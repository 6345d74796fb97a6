// What tpxreg says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"
#include "tpxreg_command.h"

inline constexpr tpx::ProgramHelp kProgramHelp{"tpxreg", "reads and changes the registry store of the touch system",
                                               tpx::tpxreg::printUsage, "1"};
