// tpxstore: sets up the machine store's two files (run by root from tpx-store-setup).
#include <iostream>
#include <string>

#include "tpx/platform/process/locations.h"
#include "tpx/platform/store/registry.h"
#include "tpxstore_help.h"

// Help and version requests are answered first; otherwise exactly one argument, setup, is
// accepted, and a failed store setup is reported on stderr with exit code 1.
int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc != 2 || std::string(argv[1]) != "setup") {
    kProgramHelp.usage(std::cerr);
    return 1;
  }
  tpx::reg::Registry registry;
  const auto r = tpx::reg::setUpMachineStores(registry);
  if (r != tpx::reg::Result::Success) {
    std::cerr << "tpxstore: " << tpx::locations::machineRegistry() << ": " << tpx::reg::describe(r) << "\n";
    return 1;
  }
  return 0;
}
