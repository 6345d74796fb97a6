// The identifiers by which the legacy build knows a USB touch controller among the HID
// devices: three entries, the first a vendor with one product, the other two a vendor with
// any product. Pure logic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tpx::api::legacy {

struct HidIdentifier {
  uint16_t vendorId = 0;
  std::optional<uint16_t> productId;  // nothing: any product of the vendor
};

using HidIdentifierList = std::array<HidIdentifier, 3>;

// The simulated USB controller's identifiers first, then the two vendor-only entries.
inline constexpr HidIdentifierList kTouchControllerIds = {{
    {0x7470, 0x0232},
    {0x7471, std::nullopt},
    {0x7472, std::nullopt},
}};

// Whether a device with these identifiers matches an entry of the list.
bool matchesAny(const HidIdentifierList& list, uint16_t vendorId, uint16_t productId);

}  // namespace tpx::api::legacy
