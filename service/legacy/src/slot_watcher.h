// The watcher's pass: slot 0 keeps "RS232_DEVICE0", slot 1 "USB_DEVICE0" open and supplied
// with the program's events; the other slots stay empty, and any other controller (a
// second serial one, say) is not served. A controller is supplied once, on the first pass
// that lists it; a slot whose controller is no longer listed is closed and supplied again
// when it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "event_library.h"

namespace tpx::eventhost {

inline constexpr size_t kSlotCount = 8;
inline constexpr size_t kSerialSlot = 0, kUsbSlot = 1;
inline constexpr const char* kSerialSlotName = "RS232_DEVICE0";
inline constexpr const char* kUsbSlotName = "USB_DEVICE0";

struct SuppliedEvents {
  int32_t down = -1, up = -1, wakeup = -1;  // the event handles, for the USB controller
  uint32_t downRing0 = 0, upRing0 = 0;      // their ring-0 handles, for the serial one
};

class SlotWatcher {
 public:
  SlotWatcher(EventLibrary& library, SerialEventDevice& serialDevice, SuppliedEvents events)
      : library_(library), serialDevice_(serialDevice), events_(events) {
    slots_.fill(kNoController);
  }

  void pass();
  int32_t slot(size_t index) const { return slots_[index]; }

 private:
  // Opens the slot's controller when it is not open and supplies it when it opened.
  void serve(size_t index, const std::string& name);
  void restoreReportMode(int32_t handle);

  EventLibrary& library_;
  SerialEventDevice& serialDevice_;
  const SuppliedEvents events_;
  std::array<int32_t, kSlotCount> slots_{};
};

}  // namespace tpx::eventhost
