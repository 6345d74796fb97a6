#include <string>
#include <vector>

#include "daemon.h"

int main(int argc, char** argv) { return tpx::driver::run(std::vector<std::string>(argv + 1, argv + argc)); }
