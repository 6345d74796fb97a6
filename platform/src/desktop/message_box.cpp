#include "tpx/platform/desktop/message_box.h"

#include <dlfcn.h>
#include <syslog.h>

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "tpx/platform/thread_annotations.h"

namespace tpx::ui {
namespace {

Mutex handlerLock;
MessageBoxHandler installed TPX_GUARDED_BY(handlerLock);

void toStderrAndSyslog(std::string_view text, std::string_view caption) {
  std::string line(caption);
  line += ": ";
  line += text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(stderr, "%s\n", line.c_str());
  ::syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

// The handler of this copy of the platform, or the default.
void showHere(std::string_view text, std::string_view caption) {
  MessageBoxHandler handler;
  {
    MutexLock lock(handlerLock);
    handler = installed;
  }
  // Called outside the lock: a handler may run a dialog for a long time.
  if (handler)
    handler(text, caption);
  else
    toStderrAndSyslog(text, caption);
}

}  // namespace

}  // namespace tpx::ui

// The program's message boxes, for the API library: the library carries a copy of this
// platform of its own, and without a handler of its own it shows its boxes through the
// program's, found by this name (exported by windowed programs, see tpx_qt).
extern "C" void tpx_show_message_box(const char* text, size_t textSize, const char* caption, size_t captionSize) {
  tpx::ui::showHere({text, textSize}, {caption, captionSize});
}

namespace tpx::ui {

void setMessageBoxHandler(MessageBoxHandler handler) {
  MutexLock lock(handlerLock);
  installed = std::move(handler);
}

void messageBox(std::string_view text, std::string_view caption) {
  bool handled;
  {
    MutexLock lock(handlerLock);
    handled = static_cast<bool>(installed);
  }
  using Show = void (*)(const char*, size_t, const char*, size_t);
  const auto program = handled ? nullptr : reinterpret_cast<Show>(::dlsym(RTLD_DEFAULT, "tpx_show_message_box"));
  if (program && program != &tpx_show_message_box)
    program(text.data(), text.size(), caption.data(), caption.size());
  else
    showHere(text, caption);
}

}  // namespace tpx::ui
