// What eventhost says about itself on --help and --version.
#pragma once

#include <iostream>

#include "tpx/program_help.h"

// Writes the usage text to whatever stream it is given. main does not call it directly but passes
// it inside kProgramHelp to answerHelpOrVersion, before the window or the threads exist, so that a
// request for help ends the program there.
inline void printProgramUsage(std::ostream& out) {
  out << R"(Usage: eventhost

No arguments. The legacy platform's event program (TPX_PLATFORM=legacy): runs with a
hidden window titled "Tpx service program", plays the touch sounds of the first serial
and the first USB controller (beeps or DownSound.wav and UpSound.wav, as the panel's sound
mode says), keeps those controllers supplied with its events, presses the space bar when
the USB controller wakes the computer, and puts the controllers to rest when the desktop
session ends.
)";
}

inline constexpr tpx::ProgramHelp kProgramHelp{
    "eventhost", "the legacy platform's event program: touch sounds, controllers armed, rest at log-off",
    printProgramUsage, "1"};
