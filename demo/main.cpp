#include <string>
#include <vector>

#include "demo.h"

int main(int argc, char** argv) { return tpx::demo::run(std::vector<std::string>(argv + 1, argv + argc)); }
