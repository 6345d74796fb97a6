#include "library_driver.h"

#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"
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

void LibraryDriver::setManualRightClick(bool on) {
  watches_.clear();
  // The watches open before the arming: a driver that restarts in between is seen.
  if (on)
    for (const char* device : {protocol::kSerialControlDevice, protocol::kUsbControlDevice}) {
      auto watch = std::make_unique<ControlClient>();
      if (watch->open(device) == status::kSuccess) watches_.push_back(std::move(watch));
    }
  SetManualRightClick(on ? 1 : 0);
}

bool LibraryDriver::armingHeld() {
  for (const auto& watch : watches_)
    if (!watch->connected()) return false;
  return true;
}

}  // namespace tpx::sidekey
