// The command frames the linearity tool sends the controller itself: "Z" before the others,
// "CR" before a measurement, "R" (reset) after it. Each retried a fixed number of times with
// fixed waits, so a controller that never answers costs bounded time: "CR" 10 × 200 ms,
// "R" 10 × 500 ms.
#pragma once

#include <cstdint>

#include "screen.h"
#include "tools_api.h"
#include "tpx/platform/events/clock.h"

namespace tpx::tools {

inline constexpr int kFrameTries = 10;
inline constexpr int kWakeWaitMs = 50;
inline constexpr int kCalibrationModeWaitMs = 200;
inline constexpr int kResetWaitMs = 500;

// "Z", then a 50 ms wait; no reply is read.
void sendWakeFrame(TouchLibrary& lib, int32_t handle, Clock& clock);
// "CR" until a reply's second byte is '0'; false after 10 refused or silent tries.
bool enterCalibrationMode(TouchLibrary& lib, int32_t handle, Clock& clock);
// "R" until accepted, 10 tries at most; the caller carries on either way.
bool resetController(TouchLibrary& lib, int32_t handle, Clock& clock);

}  // namespace tpx::tools
