/*
 * Rewrites a virtual device request's input into the form the serial control device takes for slot
 * 0.
 */
#include "virtual_device_input.h"

#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::driver {
namespace {

namespace pc = tpx::protocol;

constexpr size_t kPackedReadings = 12;

}  // namespace

std::vector<uint8_t> slotZeroInput(uint32_t code, std::span<const uint8_t> input) {
  const auto* row = pc::findControlCode(code);
  // A code with no table row passes through unchanged, like a device-wide one.
  if (!row || row->deviceWide) return {input.begin(), input.end()};
  std::vector<uint8_t> out{0};
  if (code == pc::touchCode(pc::kSaveCalibrationData) && input.size() == kPackedReadings) {
    for (size_t i = 0; i < kPackedReadings; i += 4) {
      const uint32_t word = pc::readU32(input, i);
      // High half first: 0x08000F80 gives 2048, then 3968, so 12 bytes in become 25 out with the
      // slot byte.
      pc::appendU32(out, word >> 16);
      pc::appendU32(out, word & 0xFFFFu);
    }
    return out;
  }
  out.insert(out.end(), input.begin(), input.end());
  return out;
}

}  // namespace tpx::driver
