// Controller command frames and the judging of replies. A frame is SOH, printable ASCII
// (command letters, then upper-case hexadecimal parameters), CR. Replies are judged on the
// tail of what was read, because touch-report bytes may stand before them. Pure logic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_reply.h"

namespace tpx::api {

using protocol::kCr;
using protocol::kSoh;

// SOH + text + CR.
inline std::vector<uint8_t> frame(std::string_view text) { return protocol::commandFrame(text); }

// The four hexadecimal digits of a 16-bit parameter, most significant first.
using ParameterDigits = std::array<char, 4>;

// A controller parameter owned byte by byte: "99" high is the measure time, and so on.
struct ParameterByte {
  const char* parameter;  // two hexadecimal digits
  bool high;              // digits 1-2 (high byte) or 3-4 (low byte)
};

std::vector<uint8_t> getParameterFrame(const char* parameter);
// "SP" with the parameter, the new byte in its place as two upper-case digits, and the
// other byte's two digits as the controller last reported them.
std::vector<uint8_t> setParameterFrame(ParameterByte which, uint8_t value, const ParameterDigits& current);

// Two hexadecimal digits, most significant first; a character that is no hexadecimal
// digit ends the number, and the value read so far counts (no digits give 0).
uint8_t readHexByte(char first, char second);
// The byte of a reported parameter that `which` owns.
uint8_t parameterByte(ParameterByte which, const ParameterDigits& digits);

// A parameter value: at least 6 bytes, SOH at m-6 and CR at m-1; its four digits.
std::optional<ParameterDigits> judgeParameterValue(std::span<const uint8_t> read);
// An acknowledgement: the last three bytes read are SOH, '0', CR.
inline constexpr auto isAcknowledgement = protocol::acknowledgedAtEnd;
// The lenient form some operations use: at least 3 bytes, the next-to-last is '0'.
inline constexpr auto isLenientAcknowledgement = protocol::acknowledgedBeforeEnd;

}  // namespace tpx::api
