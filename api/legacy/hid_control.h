// The HID control request: one control function carried to the USB controller as a
// feature report and its answer read back 10 ms later; and ReadBuffer's pieces. Logic over
// the HID device seam and the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "hid_access.h"
#include "tpx/platform/events/clock.h"

namespace tpx::api::legacy {

inline constexpr Clock::Duration kHidReplyWait = std::chrono::milliseconds(10);

// Sends `function` with `input` (0 to 13 bytes) and copies the answer, cut to out.size(),
// into out. The count copied, or nothing when the input is too long, the write fails or the
// reply is not a reply to it.
std::optional<uint32_t> hidControlRequest(HidDevice& device, Clock& clock, uint8_t function,
                                          std::span<const uint8_t> input, std::span<uint8_t> out,
                                          std::span<const int> eventFds = {});

// Reads up to buffer.size() waiting bytes in pieces of at most 14, stopping at a short
// piece; the total read.
uint32_t hidReadBuffer(HidDevice& device, Clock& clock, std::span<uint8_t> buffer);

}  // namespace tpx::api::legacy
