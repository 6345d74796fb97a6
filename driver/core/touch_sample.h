// What one complete touch report of a controller says, in either wire format.
#pragma once

#include <array>
#include <cstdint>

namespace tpx::driver {

enum class ReportFormat : uint8_t { FiveByte, TenByte };

struct TouchSample {
  ReportFormat format = ReportFormat::FiveByte;
  uint16_t x = 0;  // report value, 0 to 4095
  uint16_t y = 0;
  bool touching = false;
  bool lifted = false;    // this report ends the touch (answers a display query)
  bool right = false;     // the controller's own press-and-hold right-click indicator
  uint16_t captureX = 0;  // finer value used by multi-point capture, 0 to 4094
  uint16_t captureY = 0;
  std::array<uint8_t, 10> raw{};  // the report bytes (5 or 10 of them)
};

}  // namespace tpx::driver
