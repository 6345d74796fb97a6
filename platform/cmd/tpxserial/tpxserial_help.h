// What tpxserial says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"
#include "tpxserial_command.h"

inline constexpr tpx::ProgramHelp kProgramHelp{"tpxserial", "the COM map: which tty each COM port name stands for",
                                               tpx::tpxserial::printUsage, "1"};
