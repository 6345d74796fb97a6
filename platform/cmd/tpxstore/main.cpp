// tpxstore: sets up the machine store's two files (run by root from tpx-store-setup).
#include <iostream>
#include <string>

#include "tpx/platform/locations.h"
#include "tpx/platform/registry.h"

int main(int argc, char** argv) {
  const std::string verb = argc == 2 ? argv[1] : "";
  if (verb != "setup") {
    std::cerr << "Usage: tpxstore setup\n"
                 "Creates the machine store ($TPX_REGISTRY) and the member hive beside it where they do not\n"
                 "exist, and moves the values members may change into the member hive.\n";
    return verb == "--help" ? 0 : 1;
  }
  tpx::reg::Registry registry;
  const auto r = tpx::reg::setUpMachineStores(registry);
  if (r != tpx::reg::Result::Success) {
    std::cerr << "tpxstore: " << tpx::locations::machineRegistry() << ": " << tpx::reg::describe(r) << "\n";
    return 1;
  }
  return 0;
}
