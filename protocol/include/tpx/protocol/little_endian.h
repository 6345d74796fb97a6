// Little-endian numbers in buffers, frames and records: the one reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tpx::protocol {

// The caller has checked that at + 4 <= bytes.size().
constexpr uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
  // Each byte is widened before its shift, since a plain uint8_t would promote to signed int and
  // 0x80 << 24 does not fit there. Bytes 78 56 34 12 give 0x12345678.
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
constexpr int32_t readI32(std::span<const uint8_t> bytes, size_t at) {
  // Two's complement: FE FF FF FF reads as -2.
  return static_cast<int32_t>(readU32(bytes, at));
}
// Needs at + 2 <= bytes.size().
constexpr uint16_t readU16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Low half first; needs at + 8 <= bytes.size().
constexpr uint64_t readU64(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint64_t>(readU32(bytes, at)) | static_cast<uint64_t>(readU32(bytes, at + 4)) << 32;
}

// Shifts make the result independent of the host's byte order. The caller provides the four bytes
// of room.
constexpr void writeU32(std::span<uint8_t> bytes, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr void writeU64(std::span<uint8_t> bytes, size_t at, uint64_t v) {
  writeU32(bytes, at, static_cast<uint32_t>(v));
  writeU32(bytes, at + 4, static_cast<uint32_t>(v >> 32));
}
// Grows the vector, so no room is needed beforehand.
inline void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace tpx::protocol
