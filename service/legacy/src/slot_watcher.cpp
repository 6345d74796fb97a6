/*
 * Compares the library's controller list with the slots on each pass, opening and supplying what
 * is new and closing what has gone. The slot's handle is the only memory between passes, so
 * kNoController means both "not open" and "to be supplied".
 */
#include "slot_watcher.h"

namespace tpx::eventhost {

void SlotWatcher::pass() {
  std::array<bool, kSlotCount> seen{};
  const uint8_t count = library_.existControllers();
  for (uint8_t i = 1; i <= count && i != 0; ++i) {
    const std::string name = library_.controllerName(i);
    const size_t index = name == kSerialSlotName ? kSerialSlot : name == kUsbSlotName ? kUsbSlot : kSlotCount;
    if (index == kSlotCount) continue;
    seen[index] = true;
    serve(index, name);
  }
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (seen[i] || slots_[i] == kNoController) continue;
    library_.closeController(slots_[i]);
    slots_[i] = kNoController;
  }
}

void SlotWatcher::serve(size_t index, const std::string& name) {
  if (slots_[index] != kNoController) return;
  // A failed open leaves kNoController in the slot, so the next pass tries again.
  slots_[index] = library_.openController(name);
  const int32_t handle = slots_[index];
  if (handle == kNoController) return;
  if (index == kSerialSlot) {
    serialDevice_.setEvents(events_.upRing0, events_.downRing0);
  } else {
    library_.setUsbEvent(handle, UsbEvent::Down, events_.down);
    library_.setUsbEvent(handle, UsbEvent::Up, events_.up);
    library_.setUsbEvent(handle, UsbEvent::Wakeup, events_.wakeup);
  }
  restoreReportMode(handle);
}

void SlotWatcher::restoreReportMode(int32_t handle) {
  const uint8_t mode = library_.reportMode(handle);
  // Sends back the mode just read, now that the events are handed over; a value outside 1 to 3 is
  // not written.
  if (mode >= 1 && mode <= 3) library_.setReportMode(handle, mode);
}

}  // namespace tpx::eventhost
