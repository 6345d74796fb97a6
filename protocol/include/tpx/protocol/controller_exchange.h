// The one conversation with a controller: flush what waits for reading, write a command
// frame, wait, read the reply into a cleared area and judge it, for a number of attempts.
// Every program that talks to a controller (through the driver's raw pass-through or on a
// port of its own) runs it over a line of its own; the waits, the attempts, the reading and
// the judge are data of each call. Pure logic: the line does the I/O and the waiting (on the
// program's clock, which may cut a wait short).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace tpx::protocol {

using ExchangeWait = std::chrono::steady_clock::duration;

// What an exchange needs of the way to the controller.
class ControllerLine {
 public:
  // Drops the reply bytes waiting.
  virtual void flush() = 0;
  // False when the frame was not taken.
  virtual bool write(std::span<const uint8_t> frame) = 0;
  // The pause between a frame and its reply; false when the exchange is to be given up.
  virtual bool wait(ExchangeWait duration) = 0;
  // Reply bytes waiting (asked only by exchanges that read what waits); 0 on failure.
  virtual uint32_t waiting() = 0;
  // Up to into.size() waiting bytes, oldest first; the count read (0 on failure).
  virtual uint32_t read(std::span<uint8_t> into) = 0;

 protected:
  ~ControllerLine() = default;
};

// How much of the reply an attempt reads.
enum class ReplyRead {
  Fixed,           // `count` bytes (no more than the area)
  Waiting,         // what the line says waits, up to the area
  WaitingOrFlush,  // the same, but an area's worth or more is flushed and the attempt lost
};

// One exchange's rule.
struct ExchangeRule {
  int attempts = 1;
  ExchangeWait wait{};
  uint32_t area = 0;  // bytes of the cleared reply area
  ReplyRead read = ReplyRead::Fixed;
  uint32_t count = 0;          // for ReplyRead::Fixed
  bool flushFirst = true;      // flush before each write
  bool writeMustTake = false;  // a frame not taken ends the exchange, unjudged
};

// An attempt's reply: the bytes read, and the whole area (zero past them).
struct Reply {
  std::span<const uint8_t> read;
  std::span<const uint8_t> area;
};

enum class ExchangeOutcome { Accepted, Refused, Abandoned };

class ControllerExchange {
 public:
  explicit ControllerExchange(ControllerLine& line) : line_(line) {}

  // A frame and its wait with no reply read ("Z" and the controller's wake-up time, say);
  // false when the wait was cut short.
  bool send(std::span<const uint8_t> frame, ExchangeWait wait) {
    line_.write(frame);
    return line_.wait(wait);
  }

  // Drops the reply bytes waiting (a reply that is not awaited, say).
  void flush() { line_.flush(); }

  // Attempts until `judge(Reply)` accepts one; Abandoned when a wait was cut short,
  // Refused after the last attempt (or a frame the rule needs taken and the line did not).
  template <class Judge>
  ExchangeOutcome run(std::span<const uint8_t> frame, const ExchangeRule& rule, Judge judge) {
    for (int attempt = 0; attempt < rule.attempts; ++attempt) {
      if (rule.flushFirst) line_.flush();
      if (!line_.write(frame) && rule.writeMustTake) return ExchangeOutcome::Refused;
      if (!line_.wait(rule.wait)) return ExchangeOutcome::Abandoned;
      uint32_t wanted = rule.count;
      if (rule.read != ReplyRead::Fixed) {
        wanted = lastWaiting_ = line_.waiting();
        if (rule.read == ReplyRead::WaitingOrFlush && wanted >= rule.area) {
          line_.flush();
          continue;
        }
      }
      if (judge(readReply(rule.area, wanted))) return ExchangeOutcome::Accepted;
    }
    return ExchangeOutcome::Refused;
  }

  // The bytes the last judged attempt read.
  std::span<const uint8_t> reply() const { return {area_.data(), got_}; }
  // Bytes the last attempt that asked found waiting (before any overflow flush).
  uint32_t lastWaiting() const { return lastWaiting_; }

 private:
  Reply readReply(uint32_t area, uint32_t wanted) {
    area_.assign(area, 0);
    wanted = std::min(wanted, area);
    // Nothing wanted: no read is sent.
    got_ = wanted == 0 ? 0 : std::min(line_.read(std::span<uint8_t>(area_.data(), wanted)), wanted);
    return {{area_.data(), got_}, area_};
  }

  ControllerLine& line_;
  std::vector<uint8_t> area_;
  uint32_t got_ = 0;
  uint32_t lastWaiting_ = 0;
};

}  // namespace tpx::protocol
