// A watch on another process (a pidfd): it tells whether that very process has ended,
// and a later process given the same pid does not fool it.
#pragma once

#include <sys/types.h>

#include "tpx/platform/unique_fd.h"

namespace tpx {

// A watch on process pid; invalid when pid is 0 or the process cannot be watched (it has
// ended already, or the kernel is older than 5.3).
UniqueFd watchProcess(pid_t pid);
// True when the watched process has ended (a zombie not yet reaped counts as ended).
bool processEnded(int watch);

}  // namespace tpx
