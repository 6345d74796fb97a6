// What Sidekey says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Writes to the stream it is given and names none itself, so the caller decides where the text
// goes; kProgramHelp below hands this function on by name.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: Sidekey

No arguments. Shows a small button in the lower right corner of the screen, always on
top; while it runs the manual right click is on. The Run key starts it at log-on when
the panel's "Right button" choice asks for it.
)";
}

inline constexpr tpx::ProgramHelp kProgramHelp{
    "Sidekey", "the floating right-click button: a tap on it turns the next touch into a right click",
    printProgramUsage, "1"};
