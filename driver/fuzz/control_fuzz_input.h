// How the control-interface fuzzer reads its input; the test of its seeds reads them the
// same way.
//   byte 0     which code: below the number of table rows, that row's code; 0xFF (with 8
//              bytes or more), bytes 4 to 7 as any code at all; otherwise function
//              byte 0 % 64, served or not
//   bytes 1-2  the output length (little-endian, modulo 4097)
//   byte 3     bit 0: hand over an event (else a pipe, which is no event)
//   bytes 4-   the input (at most 4096 bytes)
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::fuzz {

inline constexpr uint8_t kAnyCode = 0xFF;

struct ControlFuzzRequest {
  uint32_t code = 0;
  uint32_t outLength = 0;
  bool giveEventFd = false;
  std::span<const uint8_t> in;
};

inline std::optional<ControlFuzzRequest> decodeControlFuzzInput(std::span<const uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  ControlFuzzRequest r;
  const uint8_t pick = data[0];
  if (pick < protocol::kControlCodes.size())
    r.code = protocol::touchCode(protocol::kControlCodes[pick].function);
  else if (pick == kAnyCode && data.size() >= 8)
    r.code = protocol::readU32(data, 4);
  else
    r.code = protocol::touchCode(pick % 64u);
  r.outLength = protocol::readU16(data, 1) % 4097u;
  r.giveEventFd = data[3] & 1;
  r.in = data.subspan(4, std::min<size_t>(data.size() - 4, 4096));
  return r;
}

}  // namespace tpx::fuzz
