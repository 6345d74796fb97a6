// How a controller's reply to a command frame is judged. Replies are read back from the
// driver's reply buffer, where touch-report bytes may stand before them, so most judges look
// at the tail of what was read; a few exchanges want the reply at the very start.
#pragma once

#include <cstdint>
#include <span>

#include "tpx/protocol/command_frame.h"

namespace tpx::protocol {

// The character of an acknowledgement (SOH '0' CR); any other in its place refuses.
inline constexpr uint8_t kAccepted = '0';

// The last three bytes read are SOH, '0', CR.
constexpr bool acknowledgedAtEnd(std::span<const uint8_t> read) {
  const size_t m = read.size();
  return m >= 3 && read[m - 3] == kSoh && read[m - 2] == kAccepted && read[m - 1] == kCr;
}

// The lenient form: at least 3 bytes, the next-to-last is '0'.
constexpr bool acknowledgedBeforeEnd(std::span<const uint8_t> read) {
  const size_t m = read.size();
  return m >= 3 && read[m - 2] == kAccepted;
}

// SOH, '0', CR at the very start of what was read.
constexpr bool acknowledgedAtStart(std::span<const uint8_t> read) {
  return read.size() >= 3 && read[0] == kSoh && read[1] == kAccepted && read[2] == kCr;
}

// The loosest judge: the second byte is '0'.
constexpr bool secondByteAccepts(std::span<const uint8_t> bytes) { return bytes.size() >= 2 && bytes[1] == kAccepted; }

}  // namespace tpx::protocol
