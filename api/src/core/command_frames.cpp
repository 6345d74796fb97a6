/*
 * Builds the commands that read and write controller parameters, and takes single bytes out of the
 * replies. The digits judgeParameterValue finds feed parameterByte and also setParameterFrame,
 * which needs them because a write always replaces all four digits.
 */
#include "command_frames.h"

#include <string>

namespace tpx::api {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::vector<uint8_t> getParameterFrame(const char* parameter) {
  return frame(std::string("GP") + parameter[0] + parameter[1]);
}

// With parameter "99", value 0x3C and current digits "1234", the high byte gives "SP993C34" and
// the low byte "SP99123C". Outdated digits would overwrite the other byte.
std::vector<uint8_t> setParameterFrame(ParameterByte which, uint8_t value, const ParameterDigits& current) {
  std::string text = "SP";
  text += which.parameter[0];
  text += which.parameter[1];
  const char hi = kHexDigits[value >> 4], lo = kHexDigits[value & 0x0F];
  if (which.high)
    text += {hi, lo, current[2], current[3]};
  else
    text += {current[0], current[1], hi, lo};
  return frame(text);
}

uint8_t readHexByte(char first, char second) {
  int value = 0;
  for (char c : {first, second}) {
    const int digit = protocol::hexDigit(static_cast<uint8_t>(c));
    // "7G" gives 7, not 0x70.
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

uint8_t parameterByte(ParameterByte which, const ParameterDigits& digits) {
  return which.high ? readHexByte(digits[0], digits[1]) : readHexByte(digits[2], digits[3]);
}

std::optional<ParameterDigits> judgeParameterValue(std::span<const uint8_t> read) {
  const size_t m = read.size();
  // The length test comes first because m - 6 would wrap around on a shorter read.
  if (m < 6 || read[m - 6] != kSoh || read[m - 1] != kCr) return std::nullopt;
  return ParameterDigits{static_cast<char>(read[m - 5]), static_cast<char>(read[m - 4]), static_cast<char>(read[m - 3]),
                         static_cast<char>(read[m - 2])};
}

}  // namespace tpx::api
