/*
 * Answers help and version requests first; anything else goes to the simulator with the standard
 * streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tpxsim_command.h"
#include "tpxsim_help.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  return tpx::sim::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
