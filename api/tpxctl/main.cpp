/*
 * Answers help and version requests itself and passes other arguments to the tpxctl command.
 */
#include <iostream>

#include "tpxctl_command.h"
#include "tpxctl_help.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  return tpx::tpxctl::run({argv + 1, argv + argc}, std::cout, std::cerr);
}
