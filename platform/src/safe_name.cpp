/*
 * Turns any name into a file name of at most 48 characters, the same for spellings that differ
 * only in ASCII case.
 */
#include "tpx/platform/safe_name.h"

#include <cstdint>
#include <cstdio>

namespace tpx {

std::string safeFileName(std::string_view name) {
  std::string folded, mapped;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
  }
  for (size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(folded[i]);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || (c == '.' && i > 0);
    if (keep) {
      mapped.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      mapped += hex;
    }
  }
  // A literal percent sign is written as %25, so no other name maps to a lone "%".
  if (mapped.empty()) return "%";
  if (mapped.size() <= 48) return mapped;
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : folded) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char tail[18];
  std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
  // 31 characters plus "~" and 16 hex digits make 48; the hash covers the whole folded name.
  return mapped.substr(0, 31) + tail;
}

}  // namespace tpx
