/*
 * Waits for named changes in watched folders until a wake event is set. One wait() empties the
 * inotify queue and appends each name as it comes, repeats included, so a file created and then
 * given its mode may be listed twice.
 */
#include "tpx/platform/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tpx {
namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

int FolderWatch::add(const std::string& folder) { return ::inotify_add_watch(fd_.get(), folder.c_str(), kEvents); }

void FolderWatch::remove(int watch) { ::inotify_rm_watch(fd_.get(), watch); }

bool FolderWatch::wait(const Event& wake, std::vector<std::string>& names) {
  while (true) {
    pollfd fds[2] = {{wake.handle(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // a signal: wait again
    if (fds[0].revents & POLLIN) return false;
    if (!(fds[1].revents & POLLIN)) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    bool any = false;
    // The descriptor is non-blocking, so this ends once the queue is empty.
    while ((n = ::read(fd_.get(), buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        // An event about the watched folder itself has no name and does not end the wait.
        if (ev->len > 0) {
          names.emplace_back(ev->name);
          any = true;
        }
        p += sizeof(inotify_event) + ev->len;
      }
    }
    if (any) return true;
  }
}

}  // namespace tpx
