/*
 * Turns a list of vendor:product pairs in hexadecimal, given as text or stored in the registry,
 * into ids. Parsing stops at the first malformed word and hands it back in bad.
 */
#include <algorithm>
#include <charconv>

#include "tpx/platform/hid/usb_ids.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::hid {
namespace {

bool hex4(std::string_view text, uint16_t& out) {
  // One to four digits, all consumed: "12:abcd" gives 0x12 and 0xabcd, while "12345" or "1g"
  // fails.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return !text.empty() && text.size() <= 4 && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

bool parseUsbIds(std::string_view text, std::vector<UsbId>& ids, std::string& bad) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of(" ,\t", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    // Past the separator; a run of separators yields empty words, which are skipped.
    at = end + 1;
    if (word.empty()) continue;
    const size_t colon = word.find(':');
    UsbId id;
    if (colon == std::string_view::npos || !hex4(word.substr(0, colon), id.vendorId) ||
        !hex4(word.substr(colon + 1), id.productId)) {
      bad = std::string(word);
      return false;
    }
    // Ids read before a bad word stay in the list.
    ids.push_back(id);
  }
  return true;
}

bool storedUsbIds(reg::Registry& registry, std::vector<UsbId>& ids, std::string& bad) {
  std::string text;
  reg::queryString(registry, protocol::transportKey(protocol::kUsbKeys), protocol::kHidIdsValue, text);
  return parseUsbIds(text, ids, bad);
}

}  // namespace tpx::hid
