#include "tpx/platform/events/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tpx {

PriorityResult raiseReaderPriority() {
  // A low real-time priority: above every normal thread, below the kernel's own.
  sched_param param{};
  param.sched_priority = 16;
  if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0) return PriorityResult::RealTime;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  if (::setpriority(PRIO_PROCESS, tid, -5) == 0) return PriorityResult::Raised;
  return PriorityResult::Unchanged;
}

}  // namespace tpx
