/*
 * Turns text into one printable line: control bytes become escapes, and a backslash is doubled
 * only where it could be misread as the start of one.
 */
#include "tpx/platform/printable.h"

namespace tpx {
namespace {

bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Compared unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not count as negative and
  // pass unchanged.
  return u < 0x20 || u == 0x7F;
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      // C:\dir stays as it is, while C:\new becomes C:\\new. A control byte after the backslash
      // counts too, as it is written as an escape itself.
      const bool looksLikeEscape = i + 1 < text.size() && (next == 'n' || next == 'r' || next == 't' || next == 'x' ||
                                                           next == '\\' || isControl(next));
      out += looksLikeEscape ? "\\\\" : "\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (isControl(c)) {
      const auto u = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tpx
