// A sound player for tests: records what was played, in order, instead of playing it. A
// beep waits its length on the clock it was given (none: it returns at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tpx/platform/sound.h"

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
    std::lock_guard lock(mu_);
    return played_;
  }
  // Waits until at least n sounds were played; false after the time-out.
  bool waitForCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return played_.size() >= n; });
  }
  void clear() {
    std::lock_guard lock(mu_);
    played_.clear();
  }

 private:
  void record(Played p) {
    std::lock_guard lock(mu_);
    played_.push_back(std::move(p));
    cv_.notify_all();
  }

  Clock* clock_;
  std::mutex mu_;
  std::vector<Played> played_;  // under mu_
  std::condition_variable cv_;
};

}  // namespace tpx::testing
