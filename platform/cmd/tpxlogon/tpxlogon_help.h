// What tpxlogon says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Handed to kProgramHelp below as a function, so the text is written when help is asked for.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: tpxlogon

Starts every command of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run, each as its own
process, and reports each start. The desktop runs it at log-on (the autostart entry
tpx-logon.desktop). Any other argument prints this text.
)";
}

// Being inline, the constant can be included from several source files and stay one object.
inline constexpr tpx::ProgramHelp kProgramHelp{"tpxlogon", "starts the log-on commands of the Run key",
                                               printProgramUsage, "1"};
