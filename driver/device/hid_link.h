// The HID link of a USB controller: its byte stream carried in HID reports
// (tpx/protocol/hid_report.h). Input reports are unpacked into the bytes the slot reads as
// it reads a serial line; a frame goes out in output reports. A report that is none (too
// short, too long, another ID, a count past its end) is dropped, and said once in the log.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "touch_link.h"
#include "tpx/platform/hid/hid.h"

namespace tpx::driver {

class HidLink final : public TouchLink {
 public:
  using Warn = std::function<void(const std::string&)>;
  HidLink(std::unique_ptr<hid::Device> device, Warn warn);

  std::string where() const override { return device_->path(); }
  uint32_t write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit) override;
  SerialRead read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) override;

 private:
  std::unique_ptr<hid::Device> device_;
  Warn warn_;
  std::vector<uint8_t> pending_;  // bytes of the last input report not read yet
  size_t taken_ = 0;
  bool badReportSaid_ = false;
};

}  // namespace tpx::driver
