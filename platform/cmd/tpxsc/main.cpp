#include <iostream>

#include "tpxsc_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tpx::reg::Registry registry;
  return tpx::tpxsc::run(args, registry, std::cout, std::cerr);
}
