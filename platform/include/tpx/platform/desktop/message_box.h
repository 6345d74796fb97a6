// Message boxes: one seam for every program. A GUI program installs a handler that shows
// a real box; without one, the message goes to stderr as "caption: text" and to syslog.
#pragma once

#include <functional>
#include <string_view>

namespace tpx::ui {

// Shows the message and returns when it has been dismissed (an OK box).
using MessageBoxHandler = std::function<void(std::string_view text, std::string_view caption)>;

// Installs the process's handler; an empty one brings back the default. Any thread.
void setMessageBoxHandler(MessageBoxHandler handler);

// Shows a message box with an OK button, through the installed handler; without one, in
// a shared library, through the program's (tpx_show_message_box), so the API library's
// boxes are the program's own.
void messageBox(std::string_view text, std::string_view caption);

}  // namespace tpx::ui
