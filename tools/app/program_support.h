// What the three tools' programs share around their logic: the command-line text, the
// message file, the device key's base point, the single instance, the sounds, and a
// window's place over one display.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calibration_run.h"
#include "message_file.h"
#include "tools_api.h"
#include "tpx/platform/process/named_mutex.h"
#include "tpx/qt/directory_window.h"

namespace tpx::tools {

// The text after the program name: the arguments joined by single blanks.
std::string commandLineText(int argc, char** argv);

// The tool's message file from the current folder, or the built-in texts when there is
// none. Nothing after the "message.txt format error" box of a file that is too short.
std::optional<Messages> loadMessages(Tool tool);

// BPX and BPY of a device key. The key is only read, so a user who may not change the
// store still gets the driver's base point.
StoredBasePoint readStoredBasePoint(const std::string& keyPath);

// The single-instance claim, taken first of all, before any start-up step: the session's
// named mutex of the window class, held in `claim` for the program's life. False when another
// copy holds it: that copy's window, when it is registered yet, is asked to restore and
// raise itself, and this start ends with -30. Where the named mutex cannot be had at all
// (no private runtime folder), a registered window of the class is the only sign of a copy.
bool claimSingleInstance(std::string_view className, std::unique_ptr<NamedMutex>& claim);
// The message a running instance answers by coming to the front.
inline constexpr uint32_t kWmSysCommand = 0x0112;
inline constexpr uint64_t kScRestore = 0xF120;
// The handler of a tool's window that answers it.
qt::DirectoryWindow::Handler restoreHandler(QWidget& window);

// Puts a top-level window exactly over a display: on X11 frameless at the rectangle, on
// Wayland (where a window cannot place itself) full screen on the screen with that
// geometry. Shows the window and gives it the keyboard (on X11 also without a window
// manager; on Wayland the compositor decides).
void showOverDisplay(QWidget& window, const Rect& rect);

// The tools' windows are untitled pop-ups: no window name, not even the program's.
void untitledWindows();

}  // namespace tpx::tools
