// What a request to the legacy virtual device becomes on the serial control device: slot
// 0's device-number byte before the input of every code that addresses a slot, and the
// calibration readings that the legacy library packs one point to a word (x in the high 16
// bits, y in the low) spread back into six 32-bit values. Pure logic.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tpx::driver {

std::vector<uint8_t> slotZeroInput(uint32_t code, std::span<const uint8_t> input);

}  // namespace tpx::driver
