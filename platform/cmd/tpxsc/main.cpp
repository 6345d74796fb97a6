/*
 * Lets answerHelpOrVersion() answer first, then hands the words after the program name to run(),
 * whose result becomes the exit status.
 */
#include <iostream>

#include "tpxsc_command.h"
#include "tpxsc_help.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  tpx::reg::Registry registry;
  return tpx::tpxsc::run(args, registry, std::cout, std::cerr);
}
