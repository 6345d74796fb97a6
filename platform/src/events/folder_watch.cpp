/*
 * Reports the names of entries that appear in watched folders or change their attributes. wait()
 * sleeps on both a wake event and the inotify descriptor, then has changed() drain the queue into
 * a list without duplicates. The names carry no folder, so with several watches the caller cannot
 * tell where one came from.
 */
#include "tpx/platform/events/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tpx {
namespace {

// A socket's mode and group are set after it is bound: its last attribute change is the
// moment others may connect.
constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

std::unique_ptr<FolderWatch> FolderWatch::open(const std::string& folder) {
  auto watch = std::make_unique<FolderWatch>();
  if (!watch->valid() || watch->add(folder) < 0) return nullptr;
  return watch;
}

// Returns the watch number that remove() takes, or -1; IN_ONLYDIR makes a path that is not a
// folder fail.
int FolderWatch::add(const std::string& folder) { return ::inotify_add_watch(fd_.get(), folder.c_str(), kEvents); }

void FolderWatch::remove(int watch) { ::inotify_rm_watch(fd_.get(), watch); }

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
      // An overflow has no name, so it adds an empty string: events were lost, and the caller
      // should look at the whole folder.
      if (event.len > 0 || (event.mask & IN_Q_OVERFLOW)) {
        const char* text = buffer + at + sizeof event;
        const std::string name(text, ::strnlen(text, event.len));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
      // len counts the name's padding: a 16-byte header with len 16 moves on by 32.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

bool FolderWatch::wait(const Event& wake, std::vector<std::string>& names) {
  while (true) {
    pollfd fds[2] = {{wake.handle(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // a signal: wait again
    // Tested first, so a wake wins over changes that arrived with it.
    if (fds[0].revents & POLLIN) return false;
    if (!(fds[1].revents & POLLIN)) continue;
    const auto found = changed();
    if (found.empty()) continue;
    names.insert(names.end(), found.begin(), found.end());
    return true;
  }
}

}  // namespace tpx
