// Command exchanges with a controller: a frame written through the driver, a wait, the
// reply read back from the driver's reply buffer and judged, repeated a fixed number of
// times. The waits are what the controller needs and go through the clock seam. Pure logic
// over a raw channel; the parameter operations of the library are built from these.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "command_frames.h"
#include "tpx/platform/clock.h"

namespace tpx::api {

// The driver's raw pass-through for one controller.
class RawChannel {
 public:
  virtual bool flush() = 0;
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  // Reply bytes waiting in the driver; 0 when the request fails.
  virtual uint32_t readLength() = 0;
  // Up to into.size() waiting bytes, oldest first; the count read (0 on failure).
  virtual uint32_t read(std::span<uint8_t> into) = 0;

 protected:
  ~RawChannel() = default;
};

using namespace std::chrono_literals;
inline constexpr Clock::Duration kWakeUpWait = 30ms;   // after "Z"
inline constexpr Clock::Duration kAttemptWait = 50ms;  // between a frame and its reply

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
  Exchange(RawChannel& channel, Clock& clock) : channel_(channel), clock_(clock) {}

  // "Z" and the 30 ms the controller takes to wake; no reply is read.
  void wakeUp();
  // One frame, judged as an acknowledgement; true on the first acknowledged attempt.
  bool command(std::span<const uint8_t> frameBytes, ExchangeForm form, AckRule rule);
  // "GP" for a parameter; its four digits on success.
  std::optional<ParameterDigits> readParameter(const char* parameter, ExchangeForm form);
  // Bytes the last attempt found waiting (before any overflow flush).
  uint32_t lastWaiting() const { return lastWaiting_; }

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
  // One attempt's reply, judged by `judge`; the bytes read end up in reply_.
  template <class Judge>
  bool attempts(std::span<const uint8_t> frameBytes, ExchangeForm form, Judge judge);
  std::span<const uint8_t> readReply(uint32_t waiting, uint32_t area);

  RawChannel& channel_;
  Clock& clock_;
  std::vector<uint8_t> reply_;
  uint32_t lastWaiting_ = 0;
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
