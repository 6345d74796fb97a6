// The legacy build's library of the process: the virtual device, the system's HID devices
// with this system's identifier list, the platform's OpenVxDHandle.
#include "legacy_library.h"
#include "platform_hid.h"
#include "tpx/platform/store/registry.h"

namespace tpx::api {

Library& Library::process() { return legacy::LegacyLibrary::process(); }

namespace legacy {

LegacyLibrary& LegacyLibrary::process() {
  // Never destroyed, as the NT build's.
  static LegacyLibrary* library = [] {
    std::vector<hid::UsbId> stored;
    std::string bad;
    hid::storedUsbIds(reg::Registry::process(), stored, bad);  // a bad word ends the list there
    return new LegacyLibrary(Clock::real(), sessionDesktopSettings(), platformHidDevices(),
                             findOpenVxDHandle(platformIdentity()), touchControllerIds(stored));
  }();
  return *library;
}

}  // namespace legacy
}  // namespace tpx::api
