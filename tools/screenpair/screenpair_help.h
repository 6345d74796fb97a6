// What Screenpair says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

inline void printProgramUsage(std::ostream& out) {
  // Everything between the raw string's parentheses is printed verbatim, including the blank line
  // and the final line break.
  out << R"(Usage: Screenpair

No arguments. Each display shows a window; touch the screen of each controller to pair it
with the display under the touch.
)";
}

// Must follow printProgramUsage, whose address it stores.
inline constexpr tpx::ProgramHelp kProgramHelp{"Screenpair", "shows which display each touch controller lies on",
                                               printProgramUsage, "1"};
