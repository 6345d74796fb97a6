// What tpxsc says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"
#include "tpxsc_command.h"

inline constexpr tpx::ProgramHelp kProgramHelp{
    "tpxsc", "creates, starts, stops and describes the services of the touch system", tpx::tpxsc::printUsage, "1"};
