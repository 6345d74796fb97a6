// What Anchora says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Handed to kProgramHelp as a function, so the text goes to whichever stream the caller chooses.
// The negative exit codes appear as their low eight bits: 256 - 1 = 255 and 256 - 3 = 253.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: Anchora NAME

NAME is the controller as the library lists it (tpxctl list), e.g. RS232_DEVICE1, alone
on the command line. Three targets are shown on the controller's display one after the
other; touch each and lift, then touch once more to store the calibration.
Exit status: 0 done or cancelled; 255 (-1) no controller name on the command line; 253
(-3) no such controller.
)";
}

inline constexpr tpx::ProgramHelp kProgramHelp{"Anchora", "three-point calibration of one touch controller",
                                               printProgramUsage, "1"};
