// What Linear says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

inline void printProgramUsage(std::ostream& out) {
  // The raw string prints its line breaks as they stand, so the wrapping here is the wrapping on
  // the terminal.
  out << R"(Usage: Linear -5|-9 NAME

-5 or -9 chooses a grid of 5 or 9 points (with both, 5); NAME is the controller as the library
lists it (tpxctl list), e.g. RS232_DEVICE1, anywhere on the command line. The controller
then uses the table it measures in place of its three-point calibration.
Exit status: 0 done or cancelled; 255 (-1) no controller, or no point count or name.
)";
}

// Carries a pointer to the function above, so the usage text is written only when it is called.
inline constexpr tpx::ProgramHelp kProgramHelp{
    "Linear", "linearity calibration of one touch controller (5 or 9 points)", printProgramUsage, "1"};
