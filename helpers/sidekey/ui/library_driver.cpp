#include "library_driver.h"

#include "tpxapi.h"

namespace tpx::sidekey {

// The manual right-click exports answer 1 whether a driver took them or not; opening a
// listed controller is what tells whether its driver is there.
bool LibraryDriver::reachDriver() {
  const uint8_t count = GetExistControllers();
  for (uint8_t index = 1; index <= count; ++index) {
    char name[32] = {};
    if (GetControllerName(index, name, sizeof name) != 1) continue;
    const int32_t handle = OpenController(name);
    if (handle < 0) continue;
    CloseController(handle);
    return true;
  }
  return false;
}

void LibraryDriver::setManualRightEvent(int eventHandle) { SetManualRightEvent(eventHandle); }

void LibraryDriver::setManualRightClick(bool on) { SetManualRightClick(on ? 1 : 0); }

}  // namespace tpx::sidekey
