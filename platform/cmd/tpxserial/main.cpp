/*
 * Runs one command line on the registry, with the default device roots.
 */
#include <iostream>

#include "tpxserial_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tpx::reg::Registry registry;
  return tpx::tpxserial::run(args, registry, {}, std::cout, std::cerr);
}
