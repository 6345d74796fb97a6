/*
 * Counts requests under one mutex; each release wakes the waiters, which recheck the count against
 * their own limit.
 */
#include "outstanding_count.h"

namespace tpx::driver {

void OutstandingCount::acquire() {
  MutexLock lock(mu_);
  ++count_;
}

void OutstandingCount::release() {
  MutexLock lock(mu_);
  --count_;
  cv_.notify_all();
}

void OutstandingCount::waitAtMost(int n) {
  MutexLock lock(mu_);
  while (count_ > n) cv_.wait(lock);
}

}  // namespace tpx::driver
