#include "library_driver.h"

#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"

namespace tpx::sidekey {
namespace {

constexpr uint8_t kNameRoom = 32;  // the name buffer handed to the library

}  // namespace

// The manual right-click exports answer 1 whether a driver took them or not; opening a
// listed controller is what tells whether its driver is there.
bool LibraryDriver::reachDriver() {
  const uint8_t count = library_.existControllers();
  for (uint8_t index = 1; index <= count; ++index) {
    const std::string name = library_.controllerName(index, kNameRoom);
    if (name.empty()) continue;
    const int32_t handle = library_.openController(name);
    if (handle < 0) continue;
    library_.closeController(handle);
    return true;
  }
  return false;
}

void LibraryDriver::setManualRightEvent(int eventHandle) { library_.setManualRightEvent(eventHandle); }

void LibraryDriver::setManualRightClick(bool on) {
  watches_.clear();
  // The watches open before the arming: a driver that restarts in between is seen.
  if (on)
    for (const char* device : {protocol::kSerialControlDevice, protocol::kUsbControlDevice}) {
      auto watch = std::make_unique<ControlClient>();
      if (watch->open(device) == status::kSuccess) watches_.push_back(std::move(watch));
    }
  library_.setManualRightClick(on);
}

bool LibraryDriver::armingHeld() {
  for (const auto& watch : watches_)
    if (!watch->connected()) return false;
  return true;
}

}  // namespace tpx::sidekey
