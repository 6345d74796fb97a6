// What the control handlers reach of the touch device: its slots and their links, the
// state the slots share, the stored settings and the log. The touch device implements
// it; the handlers know nothing else of it.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device_settings.h"
#include "device_slot.h"
#include "shared_state.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::driver {

// Where a request's event handles come from (the fds that rode along with it), and the
// process that sent it (0 when unknown).
class EventSource {
 public:
  virtual UniqueFd takeEventFd(size_t index) = 0;
  virtual pid_t requesterPid() const { return 0; }

 protected:
  ~EventSource() = default;
};

struct Completion {
  uint32_t status = 0;
  std::vector<uint8_t> output;
};

class SlotAccess {
 public:
  virtual DeviceSlot& slot(uint8_t n) = 0;
  virtual SharedState& shared() = 0;
  virtual DeviceSettingsStore& settings() = 0;
  virtual void log(int priority, const std::string& text) = 0;

  // The slot's link: open it when it has none (true when it is open afterwards), close it
  // on purpose, set its COM port and speed for its next open, read its COM port.
  virtual bool openPort(DeviceSlot& slot) = 0;
  virtual void closePort(DeviceSlot& slot) = 0;
  virtual void setPort(DeviceSlot& slot, uint32_t comPort, uint32_t speed) = 0;
  virtual uint32_t comPort(DeviceSlot& slot) = 0;
  // A frame on the slot's link: STATUS_SUCCESS, STATUS_IO_TIMEOUT, STATUS_DEVICE_NOT_CONNECTED.
  virtual uint32_t writeBytes(DeviceSlot& slot, std::span<const uint8_t> bytes) = 0;
  virtual uint32_t resetController(DeviceSlot& slot) = 0;

 protected:
  ~SlotAccess() = default;
};

// The first check of every control request: a code for one slot carries its device
// number, 0 to 3, in byte 0 of the input.
bool addressesASlot(uint32_t code, std::span<const uint8_t> in);

// Carries out one control code of a request that has passed the device-number, presence
// and queue checks: its row in the control-code table gives the length checks, its
// handler the effect. Codes without a row: invalid request.
Completion executeControl(SlotAccess& device, uint32_t code, std::span<const uint8_t> in, uint32_t outLength,
                          EventSource& events);

}  // namespace tpx::driver
