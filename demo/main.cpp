/*
 * Answers help and version requests, else runs the demo and returns its exit status.
 */
#include <string>
#include <vector>

#include "demo.h"
#include "tpxdemo_help.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  return tpx::demo::run(std::vector<std::string>(argv + 1, argv + argc));
}
