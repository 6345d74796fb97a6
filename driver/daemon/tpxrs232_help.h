// What TpxRs232 says about itself on --help and --version.
#pragma once

#include <iostream>

#include "daemon.h"
#include "tpx/program_help.h"

inline constexpr tpx::ProgramHelp kProgramHelp{
    "TpxRs232", "the touch driver daemon: serial touch controllers as the pointing device", tpx::driver::printUsage,
    "8"};
