/*
 * Reads a decimal number with optional spaces around it, refusing signs, other characters and text
 * without digits.
 */
#include "double_click_values.h"

namespace tpx::api {

std::optional<int> parseStoredNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int value = 0, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Nine digits, leading zeros included, keep value within int.
    if (++digits > 9) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (digits == 0 || i != text.size()) return std::nullopt;
  return value;
}

}  // namespace tpx::api
