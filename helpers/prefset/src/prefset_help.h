// What prefset says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Writes to the stream it is given; the raw string ends after a line break, so the output ends
// with a newline.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: prefset [-buzzer | -audio]

Run once at installation. Always sets the double-click time and area. With -buzzer
(beeps) or -audio (wave files) anywhere in the command line it also stores the touch sound
mode, the manual right click off, and where Sidekey lives. Nothing is printed; the exit
status is always 0.
)";
}

// Passed to answerHelpOrVersion ahead of run(), so an answered option ends the program before any
// setting is stored.
inline constexpr tpx::ProgramHelp kProgramHelp{
    "prefset", "sets the first preferences: double-click time and area, touch sound mode, helper path",
    printProgramUsage, "1"};
