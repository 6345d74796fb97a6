/*
 * Provides one shared clock, built on first use, on the steady clock, so changes of the system
 * time do not affect it.
 */
#include "tpx/platform/clock.h"

#include <thread>

namespace tpx {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleepUntil(TimePoint t) override { std::this_thread::sleep_until(t); }
};

}  // namespace

Clock& Clock::real() {
  static RealClock clock;
  return clock;
}

}  // namespace tpx
