/*
 * Answers driver-model requests from fixed values, without any state: capabilities and device
 * state get data, other plug and play or power requests plain success, and all other majors are
 * refused.
 */
#include "lower_device.h"

#include <vector>

#include "admin_codes.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::driver {

Completion lowerDevice(uint8_t major, uint8_t minor, std::span<const uint8_t> in) {
  if (major == kMajorPnp && minor == kQueryCapabilities) {
    // The input must hold at least 64 bytes; nothing here checks it, so the caller has to. Fields
    // not written below keep the caller's values.
    std::vector<uint8_t> caps(in.begin(), in.begin() + kCapabilitiesSize);
    // Flags at offset 4: SurpriseRemovalOK (bit 7), SilentInstall (bit 9), RawDeviceOK (bit 10).
    protocol::writeU32(caps, 4, 1u << 7 | 1u << 9 | 1u << 10);
    protocol::writeU32(caps, 8, 0xFFFFFFFF);   // Address
    protocol::writeU32(caps, 12, 0xFFFFFFFF);  // UINumber
    // DeviceState[S0..S5]: D0 while working, D3 in every sleeping state.
    const uint32_t states[7] = {0, 1, 4, 4, 4, 4, 4};
    // Seven 32-bit entries from offset 16, the last at 40.
    for (size_t i = 0; i < 7; ++i) protocol::writeU32(caps, 16 + 4 * i, states[i]);
    return {status::kSuccess, std::move(caps)};
  }
  if (major == kMajorPnp && minor == kQueryPnpDeviceState) {
    std::vector<uint8_t> out;
    protocol::appendU32(out, 0);
    return {status::kSuccess, std::move(out)};
  }
  if (major == kMajorPnp || major == kMajorPower) return {status::kSuccess, {}};
  return {status::kInvalidDeviceRequest, {}};
}

}  // namespace tpx::driver
