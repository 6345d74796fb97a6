// The sound mode: 0 before any is known, 1 beeps, 2 wave files (anything but 2 beeps). The
// library sends it as a word (1234 beeps, 4321 wave files); it is kept as "SoundType"
// under the TpxApp key, which must already exist (nothing is stored otherwise).
#pragma once

#include <cstdint>
#include <optional>

#include "tpx/platform/store/registry.h"

namespace tpx::eventhost {

inline constexpr uint8_t kNoSoundMode = 0;

// The mode a set-sound-mode message's wParam asks for (its low word); nothing for any
// other word.
std::optional<uint8_t> soundModeForWord(uint64_t wParam);

// The mode kept in the store: 1 when "SoundType" is 1, 2 for any other stored value,
// kNoSoundMode when the key or the value is missing.
uint8_t loadSoundMode(reg::Registry& registry);
void storeSoundMode(reg::Registry& registry, uint8_t mode);

}  // namespace tpx::eventhost
