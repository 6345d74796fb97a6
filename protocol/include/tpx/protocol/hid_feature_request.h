// The legacy USB driver's feature-report request: a control function carried to a USB
// controller in one HID feature report, its answer read back in the next. Written once for
// the library that sends it and the endpoint that answers it. Header-only, no OS header.
//
// Request report (at least kRequestLength bytes, the device's feature length):
//   [0] report ID 0, [1] 0, [2] function number, [3] input count (0 to 13),
//   [4 ...] the input bytes (no device-number byte), the rest up to byte 16 0xFF.
// Reply report (at most kReplyTaken bytes are looked at):
//   [0] report ID, [1] n = answer bytes + 1 (1 to 16), [2] the function echoed,
//   [3 ... n + 1] the answer bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tpx::protocol::hid {

inline constexpr uint8_t kReportId = 0;
inline constexpr size_t kMaxInput = 13;
inline constexpr size_t kRequestLength = 17;  // the shortest feature report that carries a request
inline constexpr uint8_t kFiller = 0xFF;
inline constexpr size_t kReplyTaken = 20;
inline constexpr uint8_t kMaxReplyCount = 16;
// What ReadBuffer asks for at most in one request.
inline constexpr size_t kReadPiece = 14;

// Functions whose meaning on the feature-report endpoint differs from the control device's.
inline constexpr uint8_t kReleaseAllRequests = 31;
inline constexpr uint8_t kSetWakeupEvent = 32;

// The request report, `featureLength` bytes long (at least kRequestLength); nothing for an
// input longer than kMaxInput.
inline std::optional<std::vector<uint8_t>> requestReport(uint8_t function, std::span<const uint8_t> input,
                                                         size_t featureLength) {
  if (input.size() > kMaxInput) return std::nullopt;
  std::vector<uint8_t> report(std::max(featureLength, kRequestLength), 0);
  report[0] = kReportId;
  report[1] = 0;
  report[2] = function;
  report[3] = static_cast<uint8_t>(input.size());
  std::copy(input.begin(), input.end(), report.begin() + 4);
  std::fill(report.begin() + 4 + static_cast<ptrdiff_t>(input.size()),
            report.begin() + static_cast<ptrdiff_t>(kRequestLength), kFiller);
  return report;
}

// A request report as the endpoint reads it: the function and its input bytes.
struct Request {
  uint8_t function = 0;
  std::span<const uint8_t> input;
};

// The request a report carries; nothing for one that is too short for its count, whose
// count is above kMaxInput, or whose first two bytes are not report ID 0 and 0.
inline std::optional<Request> requestOf(std::span<const uint8_t> report) {
  if (report.size() < 4 || report[0] != kReportId || report[1] != 0 || report[3] > kMaxInput) return std::nullopt;
  if (report.size() < size_t{4} + report[3]) return std::nullopt;
  return Request{report[2], report.subspan(4, report[3])};
}

// The reply report (kRequestLength bytes, zero-padded) of `function`: with its answer (cut
// to kMaxReplyCount - 1 bytes), or, when it failed, with count 0, which no request takes.
inline std::vector<uint8_t> replyReport(uint8_t function, std::optional<std::span<const uint8_t>> answer) {
  std::vector<uint8_t> report(kRequestLength, 0);
  report[0] = kReportId;
  report[2] = function;
  if (!answer) return report;
  const size_t n = std::min(answer->size(), size_t{kMaxReplyCount} - 1);
  report.resize(std::max(report.size(), 3 + n), 0);
  report[1] = static_cast<uint8_t>(n + 1);
  std::copy_n(answer->begin(), n, report.begin() + 3);
  return report;
}

// The answer bytes of a reply to `function`: nothing when its count is 0 or above 16, it
// echoes another function, or it is shorter than its count says.
inline std::optional<std::span<const uint8_t>> replyAnswer(std::span<const uint8_t> reply, uint8_t function) {
  reply = reply.first(std::min(reply.size(), kReplyTaken));
  if (reply.size() < 3) return std::nullopt;
  const uint8_t n = reply[1];
  if (n == 0 || n > kMaxReplyCount || reply[2] != function) return std::nullopt;
  if (reply.size() < size_t{2} + n) return std::nullopt;
  return reply.subspan(3, n - 1u);
}

}  // namespace tpx::protocol::hid
