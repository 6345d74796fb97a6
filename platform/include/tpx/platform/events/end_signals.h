// The signals that end a program (SIGTERM from the service manager or the session, SIGINT
// from the terminal, SIGHUP when the terminal goes away or, for the driver, a reload),
// taken the same way by every program: blocked and read from a descriptor, so a program
// waits for them as it waits for anything else (poll, a Qt socket notifier, or wait()).
//
// Made before the program starts any thread: threads inherit the blocked mask, and a
// thread that did not block the signals would be killed by them instead. SIGPIPE is
// ignored meanwhile (a reader that went away is an error of a write, not the program's
// end). Programs started from here get the default mask and dispositions back
// (tpx/platform/process/process.h).
#pragma once

#include <signal.h>

#include <initializer_list>

#include "tpx/platform/unique_fd.h"

namespace tpx {

class EndSignals {
 public:
  explicit EndSignals(std::initializer_list<int> taken = {SIGTERM, SIGINT, SIGHUP});
  // Gives the calling thread its mask and SIGPIPE its disposition back. A signal that
  // arrived and was not taken is dropped first: the program is ending already, and it
  // would otherwise end it by the signal at the last moment, its exit code lost.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Readable while one of the signals is pending (take() it then); -1 when the descriptor
  // could not be made, which a poll skips: wait() and take() work without it.
  int handle() const { return fd_.get(); }
  // Waits for one of the signals and takes it; its number.
  int wait();
  // Takes a pending one without waiting; its number, or 0 when none is pending.
  int take();

 private:
  sigset_t set_;
  sigset_t previousMask_;
  struct sigaction previousPipe_ {};
  UniqueFd fd_;
};

}  // namespace tpx
