// What the program's hidden window does with the messages other programs send it: the
// sound mode, quitting (also when it is closed or destroyed), and the commands of its
// (never attached) menu.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tpx/platform/desktop/window_directory.h"

namespace tpx::eventhost {

inline constexpr const char* kDialogClass = "#32770";  // the class of dialog windows
inline constexpr uint32_t kQuitMessage = 2416;         // WM_USER + 1392
inline constexpr uint32_t kWmCommand = 0x0111;
// The commands: the menu's "&Show About", "&Hide About", "E&xit", and the OK button.
inline constexpr uint16_t kShowAboutCommand = 32771, kHideAboutCommand = 32772, kExitCommand = 105, kOkCommand = 1;

struct WindowActions {
  std::function<void(uint8_t mode)> setSoundMode;  // a new mode, to use and to store
  std::function<void(bool shown)> showWindow;      // restore and raise, or hide
  std::function<void()> quit;                      // the window goes, the program ends
};

// The answer to a message the window handles; nothing for those left to the default
// handling.
std::optional<int64_t> handleWindowMessage(const win::Message& message, const WindowActions& actions);

}  // namespace tpx::eventhost
