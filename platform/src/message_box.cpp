#include "tpx/platform/message_box.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace tpx::ui {
namespace {

std::mutex handlerLock;  // guards `installed`
MessageBoxHandler installed;

void toStderrAndSyslog(std::string_view text, std::string_view caption) {
  std::string line(caption);
  line += ": ";
  line += text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(stderr, "%s\n", line.c_str());
  ::syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

}  // namespace

void setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(handlerLock);
  installed = std::move(handler);
}

void messageBox(std::string_view text, std::string_view caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(handlerLock);
    handler = installed;
  }
  // Called outside the lock: a handler may run a dialog for a long time.
  if (handler)
    handler(text, caption);
  else
    toStderrAndSyslog(text, caption);
}

}  // namespace tpx::ui
