/*
 * Carries a byte stream over HID reports in both directions. Writing cuts the bytes into output
 * reports under one shared deadline; reading unpacks one input report at a time into a buffer and
 * serves callers from it until it is used up.
 */
#include "hid_link.h"

#include <algorithm>

#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/hid_report.h"

namespace tpx::driver {
namespace {
namespace report = protocol::hid;
}  // namespace

HidLink::HidLink(std::unique_ptr<hid::Device> device, Warn warn) : device_(std::move(device)), warn_(std::move(warn)) {}

uint32_t HidLink::write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    const auto r = report::packReport(report::kOutputReportId, bytes);
    // Rounded up, so that 0.4 ms left still counts as 1 ms and not as expired. The deadline covers
    // all reports together; when it passes midway, the earlier ones are already sent.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return status::kIoTimeout;
    const uint32_t result = device_->write(r, left);
    if (result != status::kSuccess) return result;
    // Byte 1 of the report is the count of bytes it carries, so the loop moves on by exactly what
    // was sent.
    bytes = bytes.subspan(r[1]);
  }
  return status::kSuccess;
}

SerialRead HidLink::read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) {
  // A loop because a dropped report, or one with no bytes, leaves nothing to hand out.
  while (taken_ == pending_.size()) {
    // One byte more than a report, so that a longer one shows.
    uint8_t raw[report::kReportSize + 1];
    const hid::ReadResult r = device_->read(raw, wakeups);
    switch (r.status) {
      case hid::ReadStatus::Report: break;
      case hid::ReadStatus::Stopped: return {SerialStatus::Stopped, 0, r.event};
      case hid::ReadStatus::Gone: return {SerialStatus::NotConnected, 0, -1};
      case hid::ReadStatus::Error: return {SerialStatus::Error, 0, -1};
    }
    // The length is capped at the buffer's size, so the span cannot reach past what was read.
    const auto payload =
        report::reportPayload(report::kInputReportId, std::span<const uint8_t>(raw, std::min(r.length, sizeof raw)));
    if (!payload) {
      if (!badReportSaid_ && warn_)
        warn_(device_->path() + ": a report of " + std::to_string(r.length) +
              " bytes that is no input report was dropped (said once)");
      badReportSaid_ = true;
      continue;
    }
    pending_.assign(payload->begin(), payload->end());
    taken_ = 0;
  }
  // A short buffer takes part of the report: with 10 bytes pending and room for 4, three reads
  // give 4, 4 and 2.
  const size_t n = std::min(buf.size(), pending_.size() - taken_);
  std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(taken_), n, buf.begin());
  taken_ += n;
  return {SerialStatus::Ok, n, -1};
}

}  // namespace tpx::driver
