// The HID reports of a USB controller: its byte stream, cut into reports. Input reports
// carry what a serial line carries from the controller (touch reports, replies, notices),
// output reports carry the host's command frames; the bytes inside are the serial line's,
// unchanged. docs/usb.md describes the layout.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tpx::protocol::hid {

// Every report, its ID byte included.
inline constexpr size_t kReportSize = 64;
inline constexpr uint8_t kInputReportId = 0x01;    // controller to host: stream bytes
inline constexpr uint8_t kOutputReportId = 0x02;   // host to controller: stream bytes
inline constexpr uint8_t kFeatureReportId = 0x03;  // request and reply of a control request
// ID, then the count of stream bytes that follow; the rest of the report is padding.
inline constexpr size_t kHeaderSize = 2;
inline constexpr size_t kMaxPayload = kReportSize - kHeaderSize;

using Report = std::array<uint8_t, kReportSize>;

// A report of `id` carrying the first kMaxPayload bytes of `bytes` (the caller sends the
// rest in the next); the padding is zero.
inline Report packReport(uint8_t id, std::span<const uint8_t> bytes) {
  Report r{};
  const size_t n = std::min(bytes.size(), kMaxPayload);
  r[0] = id;
  r[1] = static_cast<uint8_t>(n);
  std::copy_n(bytes.begin(), n, r.begin() + kHeaderSize);
  return r;
}

// The stream bytes a report of `id` carries; nothing for a report that is not one: another
// ID, shorter than its header, longer than kReportSize, or a count past its end. A report
// cut short after its count (a device that sends only what it uses) is taken.
inline std::optional<std::span<const uint8_t>> reportPayload(uint8_t id, std::span<const uint8_t> report) {
  if (report.size() < kHeaderSize || report.size() > kReportSize || report[0] != id) return std::nullopt;
  const size_t n = report[1];
  if (n > report.size() - kHeaderSize) return std::nullopt;
  return report.subspan(kHeaderSize, n);
}

}  // namespace tpx::protocol::hid
