// Time passed in: the monotonic clock and sleeps behind one small seam, so waits that the
// controller relies on (handshake pauses, attempt waits, bounded closes) run in real time in
// use and in virtual time in tests (tpx/testing/manual_clock.h).
#pragma once

#include <chrono>

namespace tpx {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Returns at t or later.
  virtual void sleepUntil(TimePoint t) = 0;
  void sleepFor(Duration d) { sleepUntil(now() + d); }

  // The process's real monotonic clock; lives for the whole program.
  static Clock& real();
};

}  // namespace tpx
