// A clock for tests: virtual time that moves only when the test (or a sleeper, in the
// auto-advancing mode) moves it, so attempt counts and time-outs are checked without waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "tpx/platform/clock.h"

namespace tpx::testing {

class ManualClock final : public Clock {
 public:
  enum class Mode {
    AutoAdvance,  // a sleep moves virtual time to its end at once (one thread under test)
    Blocking,     // a sleeper waits until advance() has moved time to its end
  };
  explicit ManualClock(Mode mode = Mode::AutoAdvance) : mode_(mode) {}

  TimePoint now() override;
  void sleepUntil(TimePoint t) override;

  void advance(Duration d);
  // Blocking mode: waits until n threads are asleep on this clock.
  void waitForSleepers(size_t n);
  // Time slept so far in total, over every sleep (what the waits cost in real use).
  Duration slept();

 private:
  const Mode mode_;
  std::mutex mu_;
  std::condition_variable cv_;
  TimePoint now_{};     // under mu_
  Duration slept_{};    // under mu_
  size_t sleepers_ = 0; // under mu_
};

}  // namespace tpx::testing
