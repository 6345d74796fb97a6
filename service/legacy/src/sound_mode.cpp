/*
 * Translates the sound mode between the words other programs send and the value in the store. main
 * loads it once at the start and stores it at each accepted message.
 */
#include "sound_mode.h"

#include "tpx/protocol/app_services.h"
#include "tpx/protocol/legacy_drivers.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::eventhost {

std::optional<uint8_t> soundModeForWord(uint64_t wParam) {
  switch (wParam & 0xFFFFu) {
    case protocol::kBeepSoundWord: return protocol::kSoundBeep;
    case protocol::kWaveSoundWord: return protocol::kSoundWave;
    default: return std::nullopt;
  }
}

uint8_t loadSoundMode(reg::Registry& registry) {
  reg::Key key;
  uint32_t stored = 0;
  // The value is queried only once the key is open. Either failure gives mode 0, which touchSound
  // plays as a beep.
  if (reg::openKey(registry, protocol::kTpxAppKey, reg::Access::All, key) != reg::Result::Success ||
      key.queryDword(protocol::kSoundTypeValue, stored) != reg::Result::Success)
    return kNoSoundMode;
  return stored == protocol::kSoundBeep ? protocol::kSoundBeep : protocol::kSoundWave;
}

void storeSoundMode(reg::Registry& registry, uint8_t mode) {
  reg::Key key;
  if (reg::openKey(registry, protocol::kTpxAppKey, reg::Access::All, key) == reg::Result::Success)
    key.setDword(protocol::kSoundTypeValue, mode);
}

}  // namespace tpx::eventhost
