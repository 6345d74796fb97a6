// The programs the API library reaches besides the drivers: the event service, which plays
// the touch sounds, and the right-click helper, found by its window. Header-only.
#pragma once

#include <cstdint>

namespace tpx::protocol {

// Sound modes, as stored in the SoundType preference.
inline constexpr uint8_t kSoundBeep = 1, kSoundWave = 2;

// The event service and the user controls that switch its sound mode.
inline constexpr const char* kEventServiceName = "Halvane Service";
inline constexpr uint32_t kControlUseBeep = 222, kControlUseWave = 223;

// The title and class of the right-click helper's main window.
inline constexpr const char* kRightClickHelperTitle = "RClick";
inline constexpr const char* kRightClickHelperClass = "RightClick";

}  // namespace tpx::protocol
