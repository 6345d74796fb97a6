/*
 * Runs one registry command from the command line, unless the arguments ask for help or the
 * version.
 */
#include <iostream>

#include "program_help_text.h"
#include "tpxreg_command.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  tpx::reg::Registry registry;
  return tpx::tpxreg::run(args, registry, std::cout, std::cerr, std::cin);
}
