// What touchsvc says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Writes the usage text to the given stream, exactly as the raw string is laid out, and is handed
// to kProgramHelp together with the program's name and summary. The options listed here are the
// ones runCommandLine compares against, so a change to one needs the same change in the other.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: touchsvc [-i | -u | -s | -v]

Started by the service manager (tpxsc start "Halvane Service") it plays the touch sounds of
every controller. From a shell, the first argument (any case) chooses:
  -i   install the service with automatic start, and start it
  -u   remove the service
  -s   stop the service, then go on as without an argument
  -v   show the service's version
Every answer is a message box (stderr and syslog when there is no display).
)";
}

inline constexpr tpx::ProgramHelp kProgramHelp{
    "touchsvc", "the event service \"Halvane Service\": touch sounds while the controllers are watched",
    printProgramUsage, "8"};
