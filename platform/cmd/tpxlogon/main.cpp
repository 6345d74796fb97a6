// tpxlogon: run by the desktop's autostart at log-on; starts every command of the Run key.
#include <iostream>

#include "tpx/platform/run_key.h"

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
      std::cout << "tpxlogon: started \"" << o.valueName << "\": " << o.command << " (process " << o.pid << ")\n";
    } else {
      std::cerr << "tpxlogon: cannot start \"" << o.valueName << "\": " << o.command << ": " << o.error << "\n";
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
