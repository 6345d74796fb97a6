/*
 * Checks the length of typed commands before framing them, and turns reply bytes into visible
 * text. The bytes 01 30 0D, for example, read as "<SOH>0<CR>".
 */
#include "command_text.h"

#include <array>
#include <cstdio>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_reply.h"

namespace tpx::panel {

std::optional<std::vector<uint8_t>> commandFrame(std::string_view typed) {
  // 28 typed bytes still fit, filling the 30-byte buffer once framed; 29 are refused rather than
  // cut.
  if (typed.size() > kMaxCommandBytes) return std::nullopt;
  return protocol::commandFrame(typed);
}

std::string readableReply(std::span<const uint8_t> reply) {
  // Indexed by the byte's own value, so the order must stay that of ASCII codes 0 to 31.
  static constexpr std::array<const char*, 32> kControlNames = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
  std::string text;
  for (uint8_t byte : reply) {
    if (byte < kControlNames.size()) {
      text += '<';
      text += kControlNames[byte];
      text += '>';
    } else if (byte == 0x7F) {
      text += "<DEL>";
    } else if (byte > 0x7F) {
      // The longest result, such as "<xFF>", needs six bytes with its terminating zero.
      char hex[8];
      std::snprintf(hex, sizeof hex, "<x%02X>", byte);
      text += hex;
    } else if (byte == '<') {
      text += "<<";
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

bool replyAcknowledged(std::span<const uint8_t> reply) { return protocol::secondByteAccepts(reply); }

}  // namespace tpx::panel
