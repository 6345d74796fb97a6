#include <iostream>

#include "tpxctl_command.h"

int main(int argc, char** argv) { return tpx::tpxctl::run({argv + 1, argv + argc}, std::cout, std::cerr); }
