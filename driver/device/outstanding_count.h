// Requests in flight: stop and remove wait until none is. The count starts at 1, the
// driver's own, which remove gives up.
#pragma once

#include <condition_variable>

#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

class OutstandingCount {
 public:
  void acquire();
  void release();
  void waitAtMost(int n);

 private:
  Mutex mu_;
  std::condition_variable_any cv_;  // waits with a MutexLock on mu_
  int count_ TPX_GUARDED_BY(mu_) = 1;
};

}  // namespace tpx::driver
