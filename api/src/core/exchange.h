// The library's command exchanges with a controller: the parameter operations, the report
// mode, the display byte, each one or more runs of the controller exchange over the driver's
// raw pass-through, with the waits, attempts and judges the library uses. Pure logic.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "command_frames.h"
#include "tpx/platform/events/clock.h"
#include "tpx/protocol/controller_exchange.h"

namespace tpx::api {

using namespace std::chrono_literals;
inline constexpr Clock::Duration kWakeUpWait = 30ms;   // after "Z"
inline constexpr Clock::Duration kAttemptWait = 50ms;  // between a frame and its reply

// A line to the driver whose waits are sleeps on the library's clock.
class ClockedLine : public protocol::ControllerLine {
 public:
  bool wait(protocol::ExchangeWait duration) final {
    clock_.sleepFor(duration);
    return true;
  }

 protected:
  explicit ClockedLine(Clock& clock) : clock_(clock) {}
  ~ClockedLine() = default;

 private:
  Clock& clock_;
};

// Two strengths of exchange: four attempts with a 255-byte reply area that is flushed, not
// read, when it would overflow; three attempts reading at most 128 bytes.
struct ExchangeForm {
  int attempts;
  uint32_t area;
  bool flushOnOverflow;
};
inline constexpr ExchangeForm kFourAttempts{4, 255, true};
inline constexpr ExchangeForm kThreeAttempts{3, 128, false};
// The display assignment's form: four attempts reading at most 128 bytes.
inline constexpr ExchangeForm kFourAttemptsShort{4, 128, false};

enum class AckRule { Strict, Lenient };

class Exchange {
 public:
  // The line is the driver's raw pass-through for one controller, waiting on the clock.
  explicit Exchange(protocol::ControllerLine& line) : exchange_(line) {}

  // "Z" and the 30 ms the controller takes to wake; no reply is read.
  void wakeUp();
  // One frame, judged as an acknowledgement; true on the first acknowledged attempt.
  bool command(std::span<const uint8_t> frameBytes, ExchangeForm form, AckRule rule);
  // "GP" for a parameter; its four digits on success.
  std::optional<ParameterDigits> readParameter(const char* parameter, ExchangeForm form);
  // Bytes the last attempt found waiting (before any overflow flush).
  uint32_t lastWaiting() const { return exchange_.lastWaiting(); }

  // The parameter operations: a get of one byte, and the set in four-attempt form
  // ("GP", then "SP" with the other byte kept, then "R").
  std::optional<uint8_t> getByte(ParameterByte which, ExchangeForm form);
  bool setByte(ParameterByte which, uint8_t value, AckRule rule);
  bool setTouchSensitivity(uint8_t level);
  bool setRightClickUnits(uint8_t units);  // the "02" high byte, in 8 ms units
  // "MP" for report mode 3, "MS" for any other, judged leniently.
  bool selectReportMode(uint8_t mode);
  // "MI" before the driver closes the port: three attempts of exactly 3 bytes.
  bool quietBeforeClose();

  // "Z", then each "SP" frame and finally "PL", all in four-attempt form judged strictly;
  // the first failure ends it (what was written stays written).
  bool storeParameters(std::span<const std::vector<uint8_t>> setFrames);
  // The high byte of "9E" in one attempt: "Z" and `wakeWait`, a flush, "GP9E", 50 ms, and a
  // read of at most 10 bytes whose reply must stand at the start.
  std::optional<uint8_t> readDisplayByte(Clock::Duration wakeWait);
  // Writes `high` as the high byte of "9E", keeping its low byte: "GP9E" then "SP9E" in
  // the display assignment's form.
  bool assignDisplayByte(uint8_t high);

 private:
  protocol::ControllerExchange exchange_;
};

// The controller parameters the library owns byte by byte.
inline constexpr ParameterByte kMeasureTime{"99", true};
inline constexpr ParameterByte kInfocus{"99", false};
inline constexpr ParameterByte kOutfocus{"9B", false};
inline constexpr ParameterByte kTouchSensitivity{"9C", true};
inline constexpr ParameterByte kMeasureDelay{"9D", false};
inline constexpr ParameterByte kRightClickTime{"02", true};
inline constexpr ParameterByte kDisplayByte{"9E", true};  // display number and layout

inline constexpr uint8_t kMaxSensitivity = 4;
inline constexpr int32_t kRightClickUnitMs = 8;
inline constexpr int32_t kMinRightClickMs = 400, kMaxRightClickMs = 1272;

}  // namespace tpx::api
