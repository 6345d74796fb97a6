/*
 * Carries one control function to the device as a feature report, sleeps for kHidReplyWait and
 * reads the answer back; hidReadBuffer repeats that exchange to fill a larger buffer. No state is
 * kept between calls.
 */
#include "hid_control.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/hid_feature_request.h"

namespace tpx::api::legacy {

namespace hid = protocol::hid;

std::optional<uint32_t> hidControlRequest(HidDevice& device, Clock& clock, uint8_t function,
                                          std::span<const uint8_t> input, std::span<uint8_t> out,
                                          std::span<const int> eventFds) {
  const auto request = hid::requestReport(function, input, device.featureLength());
  if (!request) return std::nullopt;
  if (!device.setFeature(*request, eventFds)) return std::nullopt;
  clock.sleepFor(kHidReplyWait);
  // Sized for a full request even when the device declares shorter feature reports.
  std::vector<uint8_t> reply(std::max(device.featureLength(), hid::kRequestLength), 0);
  reply[0] = hid::kReportId;
  const auto got = device.getFeature(reply);
  if (!got) return std::nullopt;
  // The reported count is capped because first() must not reach past the buffer.
  const auto answer = hid::replyAnswer(std::span<const uint8_t>(reply).first(std::min(*got, reply.size())), function);
  if (!answer) return std::nullopt;
  const size_t count = std::min(answer->size(), out.size());
  std::copy_n(answer->begin(), count, out.begin());
  return static_cast<uint32_t>(count);
}

uint32_t hidReadBuffer(HidDevice& device, Clock& clock, std::span<uint8_t> buffer) {
  uint32_t total = 0;
  while (total < buffer.size()) {
    const size_t piece = std::min(hid::kReadPiece, buffer.size() - total);
    const std::array<uint8_t, 1> asked{static_cast<uint8_t>(piece)};
    // A failed request counts as 0 bytes, a short piece, so the loop ends and keeps what came
    // before. A buffer of 30 is asked for as 14, 14 and 2.
    const auto count =
        hidControlRequest(device, clock, protocol::kReadBuffer, asked, buffer.subspan(total, piece)).value_or(0);
    total += count;
    if (count < piece) break;
  }
  return total;
}

}  // namespace tpx::api::legacy
