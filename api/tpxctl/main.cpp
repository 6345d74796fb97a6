#include <iostream>

#include "program_help_text.h"
#include "tpxctl_command.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  return tpx::tpxctl::run({argv + 1, argv + argc}, std::cout, std::cerr);
}
