// The identifiers of the USB controllers the store lists: "vvvv:pppp" words in HidIds of
// the USB transport's key, read by the USB driver and by the legacy library alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::hid {

struct UsbId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool operator==(const UsbId&) const = default;
};

// "vvvv:pppp" identifiers (hexadecimal) separated by spaces or commas; false, with the
// word that is none in `bad`, when one is not an identifier.
bool parseUsbIds(std::string_view text, std::vector<UsbId>& ids, std::string& bad);
// The stored list (none when HidIds is not set), parsed as parseUsbIds does.
bool storedUsbIds(reg::Registry& registry, std::vector<UsbId>& ids, std::string& bad);

}  // namespace tpx::hid
