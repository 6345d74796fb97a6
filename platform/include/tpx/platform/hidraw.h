// The hidraw transport: real HID devices, listed by hidapi (its hidraw backend) and taken
// only when their vendor and product identifiers are on the caller's list. A device is
// read and written on its hidraw node itself, so that a reader waits in poll with its
// wake-up events and wakes for nothing else.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "tpx/platform/hid.h"

namespace tpx::hid {

struct UsbId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool operator==(const UsbId&) const = default;
};

// "vvvv:pppp" identifiers (hexadecimal) separated by spaces or commas; false, with the
// word that is none in `bad`, when one is not an identifier.
bool parseUsbIds(std::string_view text, std::vector<UsbId>& ids, std::string& bad);

// The transport over the hidraw nodes of the devices with these identifiers (none: no
// device is taken).
std::unique_ptr<Transport> hidrawTransport(std::vector<UsbId> ids);

}  // namespace tpx::hid
