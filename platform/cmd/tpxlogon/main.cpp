// tpxlogon: run by the desktop's autostart at log-on; starts every command of the Run key.
#include <iostream>

#include "tpx/platform/printable.h"
#include "tpx/platform/run_key.h"
#include "tpx/platform/trust.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::cout << "Usage: tpxlogon\nStarts every command of HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run "
                 "(run at log-on by /etc/xdg/autostart/tpx-logon.desktop).\n";
    return 0;
  }
  tpx::reg::Registry registry;
  int failures = 0;
  for (const auto& o : tpx::runkey::startRunKeyCommands(registry)) {
    if (o.pid > 0) {
      std::cout << "tpxlogon: started \"" << tpx::printable(o.valueName) << "\": " << tpx::printable(o.command)
                << " (process " << o.pid << ")\n";
    } else if (o.refused) {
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
