// The raw command test and the firmware query of the settings window: the frame built from
// the typed text in the 30-byte command buffer, and replies shown with their control bytes
// readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::panel {

inline constexpr size_t kCommandBufferSize = 30;
inline constexpr size_t kReplyBufferSize = 20;
// SOH and CR take two bytes of the command buffer.
inline constexpr size_t kMaxCommandBytes = kCommandBufferSize - 2;
// A reply is read into the reply buffer, whose last byte stays a terminating zero.
inline constexpr size_t kMaxReplyBytes = kReplyBufferSize - 1;

// Commands the window sends by itself.
inline constexpr std::string_view kFirmwareQuery = "OI";
inline constexpr std::string_view kResetCommand = "R";
inline constexpr std::string_view kRestoreCommand = "RD";

// SOH, the typed bytes as they are (no case change, no translation), CR; nothing when the
// text does not fit in the command buffer (more than kMaxCommandBytes bytes).
std::optional<std::vector<uint8_t>> commandFrame(std::string_view typed);

// The reply as one line of text: printable ASCII as it is, every other byte as its name in
// angle brackets: <SOH>, <CR>, <LF>, <NUL>, ... for control bytes, <DEL>, and <xHH> for
// bytes above 0x7F. A '<' of the reply itself is shown as "<<" so nothing reads as a name.
std::string readableReply(std::span<const uint8_t> reply);

// The controller took a reset or restore: the second byte of its reply is the character
// '0' (no reply at all is a failure).
bool replyAcknowledged(std::span<const uint8_t> reply);

}  // namespace tpx::panel
