// Time passed in: the monotonic clock and sleeps behind one small seam, so waits that the
// controller relies on (handshake pauses, attempt waits, bounded closes) run in real time in
// use and in virtual time in tests (tpx/testing/manual_clock.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "tpx/platform/thread_annotations.h"

namespace tpx {

class Latch;

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Returns at t or later.
  virtual void sleepUntil(TimePoint t) = 0;
  void sleepFor(Duration d) { sleepUntil(now() + d); }
  // Waits until the latch is set or this clock reaches the deadline; true when it was set.
  virtual bool waitUntil(Latch& latch, TimePoint deadline) = 0;

  // The process's real monotonic clock; lives for the whole program.
  static Clock& real();
};

// A flag one thread sets and another waits for with a deadline on a clock (a thread's end,
// say). Its lock and condition are its own; clocks wait on them through await().
class Latch {
 public:
  void set();
  void reset();
  bool isSet();
  bool waitUntil(Clock& clock, Clock::TimePoint deadline) { return clock.waitUntil(*this, deadline); }

  // For clocks: waits until set or expired() holds (checked under the latch's lock), waking
  // at realDeadline and at every wake(); true when set.
  bool await(const std::function<bool()>& expired, Clock::TimePoint realDeadline = Clock::TimePoint::max());
  // For clocks: what expired() reads may have changed.
  void wake();

 private:
  Mutex mu_;
  std::condition_variable_any cv_;  // waits with a MutexLock on mu_
  bool set_ TPX_GUARDED_BY(mu_) = false;
};

}  // namespace tpx
