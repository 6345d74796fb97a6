/*
 * Waits for the program's events and answers them one at a time on the calling thread, so a long
 * answer delays the next. The mode is read afresh for each touch.
 */
#include "sound_loop.h"

#include "tpx/protocol/app_services.h"

namespace tpx::eventhost {
namespace {

void touchSound(sound::Player& player, uint8_t mode, const char* file, uint32_t beepHz) {
  if (mode == protocol::kSoundWave)
    player.playFile(file);
  else
    player.beep(beepHz, kTouchBeepMs);
}

}  // namespace

void runSoundLoop(const SoundEvents& events, sound::Player& player, const std::atomic<uint8_t>& soundMode,
                  const std::function<void()>& onWakeup) {
  for (;;) {
    switch (waitAny({&events.quit, &events.down, &events.up, &events.wakeup}, -1)) {
      case 0: return;
      case -1: return;  // the wait itself failed: nothing more will arrive
      case 1:
        touchSound(player, soundMode.load(), kDownSoundFile, kDownBeepHz);
        // Reset after the sound call, so touches that arrive during it merge into the one being
        // answered.
        events.down.reset();
        break;
      case 2:
        touchSound(player, soundMode.load(), kUpSoundFile, kUpBeepHz);
        events.up.reset();
        break;
      case 3:
        // Reset before the callback, so a wake-up that arrives during its delay is kept for the
        // next round.
        events.wakeup.reset();
        onWakeup();
        break;
    }
  }
}

}  // namespace tpx::eventhost
