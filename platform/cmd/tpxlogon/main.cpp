// tpxlogon: run by the desktop's autostart at log-on; starts every command of the Run key.
#include <iostream>

#include "program_help_text.h"
#include "tpx/platform/run_key.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  if (argc > 1) {
    kProgramHelp.usage(std::cout);
    return 0;
  }
  tpx::reg::Registry registry;
  int failures = 0;
  for (const auto& o : tpx::runkey::startRunKeyCommands(registry)) {
    if (o.pid > 0) {
      std::cout << "tpxlogon: started \"" << o.valueName << "\": " << o.command << " (process " << o.pid << ")\n";
    } else {
      std::cerr << "tpxlogon: cannot start \"" << o.valueName << "\": " << o.command << ": " << o.error << "\n";
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
