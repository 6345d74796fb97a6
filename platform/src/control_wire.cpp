/*
 * Builds and checks the binary messages of control requests, and maps device names to socket
 * paths. A request is three little-endian numbers (code, input length, output length) and then the
 * input; a reply is a status and a length and then the output. parseRequest() accepts what
 * encodeRequest() builds as long as both lengths are within kMaxBuffer.
 */
#include "tpx/platform/control_wire.h"

#include "tpx/platform/locations.h"

namespace tpx::wire {

uint32_t readU32(const uint8_t* p) {
  // Each byte is widened before its shift, as a plain int would overflow for a last byte of 0x80
  // or more. Bytes 78 56 34 12 give 0x12345678.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

std::optional<RequestHeader> parseRequest(std::span<const uint8_t> message) {
  if (message.size() < kHeaderSize) return std::nullopt;
  RequestHeader h{readU32(message.data()), readU32(message.data() + 4), readU32(message.data() + 8)};
  if (h.inLength > kMaxBuffer || h.outLength > kMaxBuffer) return std::nullopt;
  // The input must fill exactly the bytes after the header: a cut-off message and one with extra
  // bytes are both refused.
  if (message.size() != kHeaderSize + h.inLength) return std::nullopt;
  return h;
}

std::vector<uint8_t> encodeRequest(uint32_t code, std::span<const uint8_t> input, uint32_t outLength) {
  std::vector<uint8_t> m(kHeaderSize + input.size());
  writeU32(m.data(), code);
  writeU32(m.data() + 4, static_cast<uint32_t>(input.size()));
  writeU32(m.data() + 8, outLength);
  std::copy(input.begin(), input.end(), m.begin() + kHeaderSize);
  return m;
}

std::vector<uint8_t> encodeReply(uint32_t status, std::span<const uint8_t> output) {
  std::vector<uint8_t> m(kReplyHeaderSize + output.size());
  writeU32(m.data(), status);
  writeU32(m.data() + 4, static_cast<uint32_t>(output.size()));
  std::copy(output.begin(), output.end(), m.begin() + kReplyHeaderSize);
  return m;
}

std::optional<std::string> deviceSocketPath(const std::string& deviceName) {
  static const std::string kPrefix = "\\\\.\\";
  if (deviceName.rfind(kPrefix, 0) != 0) return std::nullopt;
  const std::string name = deviceName.substr(kPrefix.size());
  // With a leading dot refused here and no slash among the characters allowed below, the result
  // names an entry directly in runtimeDir().
  if (name.empty() || name.size() > 64 || name[0] == '.') return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return std::nullopt;
  }
  return locations::runtimeDir() + "/" + name;
}

std::vector<size_t> eventHandleOffsets(uint32_t code, bool hasDeviceByte) {
  if ((code & 0xFFFF0000u) != 0x00220000u) return {};
  // Bits 2 to 13 select the case and the lowest two are ignored: 0x00220014 gives 0x14 >> 2 = 5,
  // so the offset is 1 with a device byte and 0 without.
  const uint32_t function = (code >> 2) & 0xFFF;
  const size_t first = hasDeviceByte ? 1 : 0;
  switch (function) {
    case 5:
    case 6:
      return {first};
    case 32:
    case 41:
      return {0};
    default:
      return {};
  }
}

}  // namespace tpx::wire
