/*
 * Builds and checks the messages of the control socket and finds what a client needs to send them.
 * A request is three 32-bit words (code, input length, room for output) followed by the input; a
 * reply is a status and a length followed by the output. Both lengths in a request are held to
 * kMaxBuffer.
 */
#include "tpx/platform/control/control_wire.h"

#include "tpx/platform/process/locations.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::wire {

uint32_t readU32(const uint8_t* p) { return protocol::readU32(std::span<const uint8_t>(p, 4), 0); }

void writeU32(uint8_t* p, uint32_t v) { protocol::writeU32(std::span<uint8_t>(p, 4), 0, v); }

std::optional<RequestHeader> parseRequest(std::span<const uint8_t> message) {
  if (message.size() < kHeaderSize) return std::nullopt;
  RequestHeader h{protocol::readU32(message, 0), protocol::readU32(message, 4), protocol::readU32(message, 8)};
  if (h.inLength > kMaxBuffer || h.outLength > kMaxBuffer) return std::nullopt;
  // The message must end just where its input does: with inLength 4, a single byte more or less is
  // refused.
  if (message.size() != kHeaderSize + h.inLength) return std::nullopt;
  return h;
}

std::vector<uint8_t> encodeRequest(uint32_t code, std::span<const uint8_t> input, uint32_t outLength) {
  std::vector<uint8_t> m(kHeaderSize + input.size());
  protocol::writeU32(m, 0, code);
  protocol::writeU32(m, 4, static_cast<uint32_t>(input.size()));
  protocol::writeU32(m, 8, outLength);
  std::copy(input.begin(), input.end(), m.begin() + kHeaderSize);
  return m;
}

std::vector<uint8_t> encodeReply(uint32_t status, std::span<const uint8_t> output) {
  std::vector<uint8_t> m(kReplyHeaderSize + output.size());
  protocol::writeU32(m, 0, status);
  protocol::writeU32(m, 4, static_cast<uint32_t>(output.size()));
  std::copy(output.begin(), output.end(), m.begin() + kReplyHeaderSize);
  return m;
}

// Turns \\.\pad-1 into the file pad-1 in the runtime directory; a name without the prefix gives
// nullopt.
std::optional<std::string> deviceSocketPath(const std::string& deviceName) {
  static const std::string kPrefix = "\\\\.\\";
  if (deviceName.rfind(kPrefix, 0) != 0) return std::nullopt;
  const std::string name = deviceName.substr(kPrefix.size());
  // With no leading dot here and no slash allowed below, the result is always an entry directly in
  // that directory, never "..".
  if (name.empty() || name.size() > 64 || name[0] == '.') return std::nullopt;
  for (char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return std::nullopt;
  }
  return locations::runtimeDir() + "/" + name;
}

std::vector<size_t> eventHandleOffsets(uint32_t code, bool hasDeviceByte) {
  const auto function = protocol::touchFunction(code);
  if (!function) return {};
  // The legacy transport's protocol-mode request carries an event handle first; the serial
  // driver does not serve that function, so its table has no row for it.
  if (*function == protocol::kGetProtocolMode) return {0};
  const protocol::ControlCode* row = protocol::findControlCode(code);
  if (!row || row->eventField == protocol::kNoEventField) return {};
  // Offsets in the table count the device-number byte that a slot's inputs start with.
  const bool skipsDeviceByte = !row->deviceWide && !hasDeviceByte;
  // A row with field 5 gives offset 5 when the input has its device byte and 4 when it does not;
  // device-wide rows are never shifted.
  return {size_t{row->eventField} - (skipsDeviceByte ? 1u : 0u)};
}

}  // namespace tpx::wire
