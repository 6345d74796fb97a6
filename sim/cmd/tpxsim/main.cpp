#include <iostream>
#include <string>
#include <vector>

#include "tpxsim_command.h"

int main(int argc, char** argv) {
  return tpx::sim::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
