// The report modes of a device slot (IOCTL_TOUCH_SET_REPORT_MODE and GET_REPORT_MODE):
// how the driver turns a touch into pointer input.
#pragma once

#include <cstdint>

namespace tpx::protocol {

inline constexpr uint8_t kDesktopMode = 1;  // the left button pressed after a short hold, released at the lift
inline constexpr uint8_t kDrawingMode = 2;  // every touch as a left button (the default)
inline constexpr uint8_t kButtonMode = 3;   // one click per report
inline constexpr uint8_t kFirstReportMode = kDesktopMode;
inline constexpr uint8_t kReportModeCount = 3;

}  // namespace tpx::protocol
