// What Qorvix says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// The raw string keeps its line breaks and ends with a newline. The status 255 it mentions is the
// -1 returned by main, as the system keeps just the low eight bits.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: Qorvix

Shows every touch controller with its settings: report mode, sound, right click, rotation,
the display it lies on, its COM port; starts the calibration tools and the port scanner.
No arguments. One runs at a time: a second start ends at once (exit status 255).
)";
}

inline constexpr tpx::ProgramHelp kProgramHelp{"Qorvix", "the settings window of the touch controllers",
                                               printProgramUsage, "1"};
