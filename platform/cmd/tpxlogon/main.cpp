// tpxlogon: run by the desktop's autostart at log-on; starts every command of the Run key.
#include <iostream>

#include "tpx/platform/printable.h"
#include "tpx/platform/process/run_key.h"
#include "tpx/platform/store/trust.h"
#include "tpxlogon_help.h"

// Commands are started by the call in the loop header; the body just reports one outcome at a
// time, so one failure doesn't keep the other outcomes from being reported.
int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  // With an argument the program starts nothing and still exits with 0.
  if (argc > 1) {
    kProgramHelp.usage(std::cout);
    return 0;
  }
  tpx::reg::Registry registry;
  int failures = 0;
  for (const auto& o : tpx::runkey::startRunKeyCommands(registry)) {
    if (o.pid > 0) {
      std::cout << "tpxlogon: started \"" << tpx::printable(o.valueName) << "\": " << tpx::printable(o.command)
                << " (process " << o.pid << ")\n";
    } else if (o.refused) {
      // A refusal goes to the trust log and counts as a failure, so it too makes the exit status
      // 1.
      tpx::trust::logRefusal("tpxlogon", "\"" + o.valueName + "\": " + o.error);
      ++failures;
    } else {
      std::cerr << "tpxlogon: cannot start \"" << tpx::printable(o.valueName) << "\": " << tpx::printable(o.command)
                << ": " << tpx::printable(o.error) << "\n";
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
