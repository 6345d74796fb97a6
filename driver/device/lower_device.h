// The device below the touch device, that driver-model requests are passed down to: a
// stand-in that answers as a root-enumerated device does.
#pragma once

#include <cstdint>
#include <span>

#include "slot_access.h"

namespace tpx::driver {

// The size of the device capabilities a query fills in.
inline constexpr size_t kCapabilitiesSize = 64;

// Control codes mean nothing to it; driver-model requests succeed.
Completion lowerDevice(uint8_t major, uint8_t minor, std::span<const uint8_t> in);

}  // namespace tpx::driver
