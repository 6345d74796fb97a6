/*
 * Blocks a chosen set of signals so they stay pending until take(), wait() or a reader of the
 * signalfd collects them, and ignores SIGPIPE meanwhile. Threads started afterwards inherit the
 * blocked mask.
 */
#include "tpx/platform/events/end_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>

#include <ctime>

namespace tpx {

EndSignals::EndSignals(std::initializer_list<int> taken) {
  sigemptyset(&set_);
  for (int s : taken) sigaddset(&set_, s);
  pthread_sigmask(SIG_BLOCK, &set_, &previousMask_);
  fd_.reset(::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipe_);
}

EndSignals::~EndSignals() {
  // Drained before the old mask returns, or unblocking would deliver what is still pending.
  while (take() != 0) {}
  ::sigaction(SIGPIPE, &previousPipe_, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int EndSignals::take() {
  const timespec none{0, 0};
  const int sig = ::sigtimedwait(&set_, nullptr, &none);
  return sig > 0 ? sig : 0;
}

int EndSignals::wait() {
  int sig;
  while ((sig = ::sigwaitinfo(&set_, nullptr)) <= 0) {}
  return sig;
}

}  // namespace tpx
