/*
 * Finds the two served controllers by name, opens a handle of its own for each, puts the
 * controller to rest and closes the handle again. main runs this in its end steps when the program
 * ends without having been told to quit.
 */
#include "log_off.h"

#include <array>

#include "slot_watcher.h"
#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_reply.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::eventhost {
namespace {

void restSerial(EventLibrary& library, int32_t handle, Clock& clock) {
  const std::vector<uint8_t> frame = protocol::commandFrame("MI");
  for (int attempt = 0; attempt < kRestAttempts; ++attempt) {
    library.flushReadBuffer(handle);
    library.writeBuffer(handle, frame);
    clock.sleepFor(kRestReplyWait);
    std::array<uint8_t, 3> reply{};
    // The reply is zeroed on every attempt, so a short read cannot be accepted on bytes left from
    // the attempt before.
    if (library.readBuffer(handle, reply) == static_cast<int32_t>(reply.size()) || protocol::secondByteAccepts(reply))
      return;
  }
}

}  // namespace

void putControllersToRest(EventLibrary& library, reg::Registry& registry, Clock& clock) {
  const uint8_t count = library.existControllers();
  // The test for 0 matters at a count of 255: ++i wraps from 255 to 0, which would pass i <= count
  // and loop forever.
  for (uint8_t i = 1; i <= count && i != 0; ++i) {
    const std::string name = library.controllerName(i);
    if (name != kUsbSlotName && name != kSerialSlotName) continue;
    const int32_t handle = library.openController(name);
    if (handle == kNoController) continue;
    if (name == kUsbSlotName)
      library.releaseAllIrps(handle);
    else
      restSerial(library, handle, clock);
    library.closeController(handle);
  }
  reg::Key key;
  if (reg::openKey(registry, protocol::kTpxRootKey, reg::Access::All, key) == reg::Result::Success)
    key.deleteValue(kSerialSlotName);
}

}  // namespace tpx::eventhost
