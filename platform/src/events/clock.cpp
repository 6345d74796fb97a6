/*
 * Supplies the process's real clock and a latch that threads block on. set() and wake() both
 * notify waiters, which recheck the flag and their own expiry test under the latch's mutex.
 */
#include "tpx/platform/events/clock.h"

#include <thread>

namespace tpx {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleepUntil(TimePoint t) override { std::this_thread::sleep_until(t); }
  bool waitUntil(Latch& latch, TimePoint deadline) override {
    return latch.await([&] { return now() >= deadline; }, deadline);
  }
};

}  // namespace

Clock& Clock::real() {
  static RealClock clock;
  return clock;
}

void Latch::set() {
  MutexLock lock(mu_);
  set_ = true;
  cv_.notify_all();
}

void Latch::reset() {
  MutexLock lock(mu_);
  set_ = false;
}

bool Latch::isSet() {
  MutexLock lock(mu_);
  return set_;
}

bool Latch::await(const std::function<bool()>& expired, Clock::TimePoint realDeadline) {
  MutexLock lock(mu_);
  // expired() runs with mu_ held. A latch that is both set and expired still yields true.
  while (!set_ && !expired()) {
    // Without a deadline only a notification or a spurious wakeup returns to the test.
    if (realDeadline == Clock::TimePoint::max())
      cv_.wait(lock);
    else
      cv_.wait_until(lock, realDeadline);
  }
  return set_;
}

void Latch::wake() {
  MutexLock lock(mu_);
  cv_.notify_all();
}

}  // namespace tpx
