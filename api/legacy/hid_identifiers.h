// The identifiers by which the legacy build knows a USB touch controller among the HID
// devices: entries of a vendor with one product or with any product, the first match
// winning. Pure logic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tpx/platform/hid/usb_ids.h"

namespace tpx::api::legacy {

struct HidIdentifier {
  uint16_t vendorId = 0;
  std::optional<uint16_t> productId;  // nothing: any product of the vendor
};

using HidIdentifierList = std::vector<HidIdentifier>;

// The list of this system: the simulated USB controller's identifiers first, then those the
// store lists for the USB driver (HidIds).
HidIdentifierList touchControllerIds(std::span<const hid::UsbId> stored);

// Whether a device with these identifiers matches an entry of the list.
bool matchesAny(const HidIdentifierList& list, uint16_t vendorId, uint16_t productId);

}  // namespace tpx::api::legacy
