// The NT build's library of the process: the control devices with device-number bytes.
#include "library.h"

namespace tpx::api {

Library& Library::process() {
  // Never destroyed: an export called from another thread or a static destructor while the
  // process ends still finds it; the system closes its sockets with the process.
  static Library* library = new Library(Clock::real(), sessionDesktopSettings());
  return *library;
}

}  // namespace tpx::api
