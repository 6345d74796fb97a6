// What tpxdemo says about itself on --help and --version.
#pragma once

#include <iostream>

#include "demo.h"
#include "tpx/program_help.h"

inline constexpr tpx::ProgramHelp kProgramHelp{
    "tpxdemo", "the touch driver on a simulated controller, with a narrated session of touches", tpx::demo::printUsage,
    "1"};
