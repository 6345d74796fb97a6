/*
 * Answers help and version requests itself and hands other command lines to the daemon.
 */
#include <string>
#include <vector>

#include "daemon.h"
#include "tpxrs232_help.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  return tpx::driver::run(std::vector<std::string>(argv + 1, argv + argc));
}
