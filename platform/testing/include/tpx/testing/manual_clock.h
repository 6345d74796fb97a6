// A clock for tests: virtual time that moves only when the test (or a sleeper, in the
// auto-advancing mode) moves it, so attempt counts and time-outs are checked without waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "tpx/platform/events/clock.h"

namespace tpx::testing {

class ManualClock final : public Clock {
 public:
  enum class Mode {
    AutoAdvance,  // a sleep moves virtual time to its end at once (one thread under test)
    Blocking,     // a sleeper waits until advance() has moved time to its end
    // As AutoAdvance, and a latch wait too ends at once: set, or time moved to its
    // deadline (one thread under test, its latch set before the wait or not at all).
    AutoAdvanceWaits,
  };
  explicit ManualClock(Mode mode = Mode::AutoAdvance) : mode_(mode) {}

  TimePoint now() override;
  void sleepUntil(TimePoint t) override;
  // In AutoAdvance and Blocking a latch wait ends when the latch is set or when time
  // reaches the deadline through advance() or another thread's sleep; it counts as a
  // sleeper meanwhile.
  bool waitUntil(Latch& latch, TimePoint deadline) override;

  void advance(Duration d);
  // Waits until n threads are asleep on this clock (Blocking sleeps and latch waits).
  void waitForSleepers(size_t n);
  // Time slept so far in total, over every sleep and latch wait (what the waits cost in
  // real use).
  Duration slept();

 private:
  void moveTo(TimePoint t) TPX_REQUIRES(mu_);

  const Mode mode_;
  Mutex mu_;
  std::condition_variable_any cv_;  // waits with a MutexLock on mu_
  std::atomic<TimePoint> now_{};    // written under mu_; read without it by latch waiters
  Duration slept_ TPX_GUARDED_BY(mu_){};
  size_t sleepers_ TPX_GUARDED_BY(mu_) = 0;
  std::vector<Latch*> latches_ TPX_GUARDED_BY(mu_);  // waited on now
};

}  // namespace tpx::testing
