// The double-click settings as the library's callers count them (steps). Pure logic.
#pragma once

#include <cstdint>

namespace tpx::api {

inline constexpr uint8_t kMaxSpeedStep = 10;  // step x 100 ms
inline constexpr uint8_t kMaxAreaStep = 6;    // step x 10 pixels, width and height

// 0 for a step out of range.
inline int speedStepToMs(uint8_t step) { return step >= 1 && step <= kMaxSpeedStep ? step * 100 : 0; }
inline int areaStepToPixels(uint8_t step) { return step >= 1 && step <= kMaxAreaStep ? step * 10 : 0; }
inline int32_t msToSpeedStep(int ms) { return ms / 100; }
inline int32_t pixelsToAreaStep(int width, int height) { return (width + height) / 20; }

}  // namespace tpx::api
