// The wire format of a control request on a control-device socket (one SOCK_SEQPACKET
// message each way, little-endian):
//   after connect, server -> client: u32 create status
//   request:  u32 code, u32 in_len, u32 out_len, in_len bytes of input (+ event fds)
//   reply:    u32 status, u32 returned (0 to out_len), returned bytes of output
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tpx::wire {

inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kReplyHeaderSize = 8;
inline constexpr uint32_t kMaxBuffer = 4096;

struct RequestHeader {
  uint32_t code = 0;
  uint32_t inLength = 0;
  uint32_t outLength = 0;
};

// tpx::protocol's little-endian reader and writer for a raw 4-byte field.
uint32_t readU32(const uint8_t* p);
void writeU32(uint8_t* p, uint32_t v);

// Checks a received request message: header present, both lengths within 4096, message
// length equal to header + in_len. nullopt when the request must be refused.
std::optional<RequestHeader> parseRequest(std::span<const uint8_t> message);

std::vector<uint8_t> encodeRequest(uint32_t code, std::span<const uint8_t> input, uint32_t outLength);
std::vector<uint8_t> encodeReply(uint32_t status, std::span<const uint8_t> output);

// The device names programs use ("\\.\TpxRs232D") mapped to their socket in the runtime
// folder ($TPX_RUNTIME_DIR/TpxRs232D). Names with anything but letters, digits, '.', '_'
// and '-' after the prefix are refused, so a name can never point outside the folder.
std::optional<std::string> deviceSocketPath(const std::string& deviceName);

// The offsets of event-handle fields in a request's input, in order, for the control
// codes that carry event handles (the event fields of the control-code table, and function
// 32 of the legacy transport).
// hasDeviceByte: the device's inputs start with a device-number byte.
std::vector<size_t> eventHandleOffsets(uint32_t code, bool hasDeviceByte);

}  // namespace tpx::wire
