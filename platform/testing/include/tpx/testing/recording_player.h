// A sound player for tests: records what was played, in order, instead of playing it. A
// beep waits its length on the clock it was given (none: it returns at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::testing {

class RecordingPlayer final : public sound::Player {
 public:
  struct Played {
    enum Kind { Beep, Alert, File } kind;
    uint32_t frequencyHz = 0;  // Beep
    uint32_t durationMs = 0;   // Beep
    sound::Alert alert = sound::Alert::Default;
    std::string name;  // File
    bool operator==(const Played&) const = default;
  };
  static Played beepOf(uint32_t hz, uint32_t ms) { return {Played::Beep, hz, ms, {}, {}}; }
  static Played fileOf(std::string name) { return {Played::File, 0, 0, {}, std::move(name)}; }

  explicit RecordingPlayer(Clock* clock = nullptr) : clock_(clock) {}

  void beep(uint32_t frequencyHz, uint32_t durationMs) override {
    record(beepOf(frequencyHz, durationMs));
    if (clock_) clock_->sleepFor(std::chrono::milliseconds(durationMs));
  }
  void alert(sound::Alert kind) override { record({Played::Alert, 0, 0, kind, {}}); }
  bool playFile(std::string_view name) override {
    record(fileOf(std::string(name)));
    return true;
  }

  std::vector<Played> played() {
    MutexLock lock(mu_);
    return played_;
  }
  // Waits until at least n sounds were played; false after the time-out.
  bool waitForCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mu_);
    while (played_.size() < n)
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return played_.size() >= n;
    return true;
  }
  void clear() {
    MutexLock lock(mu_);
    played_.clear();
  }

 private:
  void record(Played p) {
    MutexLock lock(mu_);
    played_.push_back(std::move(p));
    cv_.notify_all();
  }

  Clock* clock_;
  Mutex mu_;
  std::vector<Played> played_ TPX_GUARDED_BY(mu_);
  std::condition_variable_any cv_;  // waits with a MutexLock on mu_
};

}  // namespace tpx::testing
