/*
 * Turns a window message into one of the caller's actions and an answer: 0 when handled, nothing
 * when left to the default handling. No state is kept here.
 */
#include "host_window.h"

#include "sound_mode.h"
#include "tpx/protocol/legacy_drivers.h"

namespace tpx::eventhost {

std::optional<int64_t> handleWindowMessage(const win::Message& message, const WindowActions& actions) {
  switch (message.message) {
    case protocol::kSetSoundTypeMessage:
      // An unknown word, say 1 instead of 1234, changes no mode but is still answered with 0.
      if (const auto mode = soundModeForWord(message.wParam)) actions.setSoundMode(*mode);
      return 0;
    case kQuitMessage:
    case win::kWmClose:
    case win::kWmDestroy: actions.quit(); return 0;
    case kWmCommand:
      // The command is the low word alone: 0x00010069 still means kExitCommand (0x69 is 105).
      switch (message.wParam & 0xFFFFu) {
        case kShowAboutCommand: actions.showWindow(true); return 0;
        case kHideAboutCommand: actions.showWindow(false); return 0;
        case kExitCommand:
        case kOkCommand: actions.quit(); return 0;
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

}  // namespace tpx::eventhost
