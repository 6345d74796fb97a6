// The legacy build's library of the process: the virtual device, the system's HID devices,
// the platform's OpenVxDHandle.
#include "legacy_library.h"

namespace tpx::api {

Library& Library::process() { return legacy::LegacyLibrary::process(); }

namespace legacy {

LegacyLibrary& LegacyLibrary::process() {
  // Never destroyed, as the NT build's.
  static LegacyLibrary* library =
      new LegacyLibrary(Clock::real(), sessionDesktopSettings(), noHidDevices(), findOpenVxDHandle(platformIdentity()));
  return *library;
}

}  // namespace legacy
}  // namespace tpx::api
