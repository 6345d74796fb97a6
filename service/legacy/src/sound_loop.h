// The sound thread's body: waits for the quit, down, up and wake events (the first of
// several set wins, in that order) and answers each until the quit event arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/events/event.h"

namespace tpx::eventhost {

inline constexpr const char* kDownSoundFile = "DownSound.wav";
inline constexpr const char* kUpSoundFile = "UpSound.wav";
inline constexpr uint32_t kDownBeepHz = 2000, kUpBeepHz = 1000, kTouchBeepMs = 10;

struct SoundEvents {
  const Event& quit;
  const Event& down;
  const Event& up;
  const Event& wakeup;
};

// Down and up play their wave file in sound mode 2 and beep otherwise; the wake event is
// reset and handed to onWakeup (which presses the space bar). Returns when the quit event
// arrives.
void runSoundLoop(const SoundEvents& events, sound::Player& player, const std::atomic<uint8_t>& soundMode,
                  const std::function<void()>& onWakeup);

}  // namespace tpx::eventhost
