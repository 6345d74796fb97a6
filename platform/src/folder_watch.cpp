#include "tpx/platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tpx {

std::unique_ptr<FolderWatch> FolderWatch::open(const std::string& folder) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return nullptr;
  // A socket's mode and group are set after it is bound: its last attribute change is the
  // moment others may connect.
  if (::inotify_add_watch(fd.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR) < 0)
    return nullptr;
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(fd)));
}

std::vector<std::string> FolderWatch::changed() {
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nothing more waits (EAGAIN)
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.len > 0 || (event.mask & IN_Q_OVERFLOW)) {
        const char* text = buffer + at + sizeof event;
        const std::string name(text, ::strnlen(text, event.len));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

}  // namespace tpx
