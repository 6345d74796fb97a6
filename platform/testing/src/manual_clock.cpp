#include "tpx/testing/manual_clock.h"

#include <algorithm>

namespace tpx::testing {

Clock::TimePoint ManualClock::now() { return now_.load(); }

void ManualClock::moveTo(TimePoint t) {
  if (t <= now_.load()) return;
  now_ = t;
  // Latch waiters read now_ under their latch's lock, so this wake-up cannot slip between
  // their check and their wait.
  for (Latch* l : latches_) l->wake();
  cv_.notify_all();
}

void ManualClock::sleepUntil(TimePoint t) {
  MutexLock lock(mu_);
  if (t > now_.load()) slept_ += t - now_.load();
  if (mode_ != Mode::Blocking) {
    moveTo(t);
    return;
  }
  ++sleepers_;
  cv_.notify_all();
  while (now_.load() < t) cv_.wait(lock);
  --sleepers_;
  cv_.notify_all();
}

bool ManualClock::waitUntil(Latch& latch, TimePoint deadline) {
  if (mode_ == Mode::AutoAdvanceWaits) {
    if (latch.isSet()) return true;
    sleepUntil(deadline);
    return false;
  }
  TimePoint start;
  {
    MutexLock lock(mu_);
    start = now_.load();
    latches_.push_back(&latch);
    ++sleepers_;
    cv_.notify_all();
  }
  // Lock order: mu_ before a latch's lock (moveTo); the waiter holds only the latch's.
  const bool set = latch.await([&] { return now_.load() >= deadline; });
  MutexLock lock(mu_);
  latches_.erase(std::find(latches_.begin(), latches_.end(), &latch));
  --sleepers_;
  const TimePoint end = std::min(now_.load(), deadline);
  if (end > start) slept_ += end - start;
  cv_.notify_all();
  return set;
}

void ManualClock::advance(Duration d) {
  MutexLock lock(mu_);
  moveTo(now_.load() + d);
}

void ManualClock::waitForSleepers(size_t n) {
  MutexLock lock(mu_);
  while (sleepers_ < n) cv_.wait(lock);
}

Clock::Duration ManualClock::slept() {
  MutexLock lock(mu_);
  return slept_;
}

}  // namespace tpx::testing
