#include "tpx/testing/manual_clock.h"

namespace tpx::testing {

Clock::TimePoint ManualClock::now() {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::sleepUntil(TimePoint t) {
  std::unique_lock lock(mu_);
  if (t > now_) slept_ += t - now_;
  if (mode_ == Mode::AutoAdvance) {
    if (t > now_) now_ = t;
    cv_.notify_all();
    return;
  }
  ++sleepers_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return now_ >= t; });
  --sleepers_;
  cv_.notify_all();
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ += d;
  cv_.notify_all();
}

void ManualClock::waitForSleepers(size_t n) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return sleepers_ >= n; });
}

Clock::Duration ManualClock::slept() {
  std::lock_guard lock(mu_);
  return slept_;
}

}  // namespace tpx::testing
