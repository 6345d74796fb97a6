/*
 * Watches a process through a pidfd, which stays tied to that process even if its id is reused
 * later.
 */
#include "tpx/platform/process/process_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tpx {

UniqueFd watchProcess(pid_t pid) {
  if (pid <= 0) return UniqueFd();
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);  // close-on-exec, as every pidfd
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

bool processEnded(int watch) {
  // With a zero timeout this only looks and never waits. A watch of -1 is ignored by poll and so
  // gives false.
  pollfd p{watch, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace tpx
