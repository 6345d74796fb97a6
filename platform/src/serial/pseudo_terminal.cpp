/*
 * Opens a pseudo-terminal pair, puts its line in raw mode and closes both ends again on hangUp.
 */
#include "tpx/platform/serial/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

namespace tpx {

bool PseudoTerminal::open() {
  master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return false;
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return false;
  slavePath = name;
  // With one slave descriptor held here, the master does not read EIO when the last outside user
  // closes the slave.
  slaveKeepAlive.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slaveKeepAlive.valid()) return false;
  termios t{};
  if (::tcgetattr(slaveKeepAlive.get(), &t) != 0) return false;
  ::cfmakeraw(&t);
  return ::tcsetattr(slaveKeepAlive.get(), TCSANOW, &t) == 0;
}

void PseudoTerminal::hangUp() {
  master.reset();
  slaveKeepAlive.reset();
}

}  // namespace tpx
