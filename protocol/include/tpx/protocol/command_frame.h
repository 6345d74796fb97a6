// The controller's command frames: SOH, ASCII text, CR. What the driver, the library and
// the simulated controller build and take apart.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tpx::protocol {

inline constexpr uint8_t kSoh = 0x01, kCr = 0x0D;

inline std::vector<uint8_t> commandFrame(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() + 2);
  bytes.push_back(kSoh);
  for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(kCr);
  return bytes;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tpx::protocol
