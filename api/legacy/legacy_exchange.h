// The legacy build's command exchanges: no "Z" before them, four attempts each with the
// reply count checked, a wait after each write that depends on the operation, and every
// acknowledgement judged strictly on its last three bytes. Runs of the controller exchange
// over the driver's raw pass-through. Pure logic.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "command_frames.h"
#include "exchange.h"
#include "tpx/platform/events/clock.h"
#include "tpx/protocol/controller_exchange.h"

namespace tpx::api::legacy {

using namespace std::chrono_literals;
// The wait after each write: the controller's parameters and report mode, the right-click
// time, the linearity table.
inline constexpr Clock::Duration kParameterWait = 200ms;
inline constexpr Clock::Duration kRightClickWait = 100ms;
inline constexpr Clock::Duration kStoreWait = 50ms;
// The largest right-click time whose units fit the parameter byte.
inline constexpr int32_t kMaxLegacyRightClickMs = 255 * kRightClickUnitMs + kRightClickUnitMs - 1;

class LegacyExchange {
 public:
  // The line is the driver's raw pass-through for one controller, waiting on the clock.
  explicit LegacyExchange(protocol::ControllerLine& line) : exchange_(line) {}

  // One frame, acknowledged on its last three bytes; true on the first acknowledged attempt.
  bool command(std::span<const uint8_t> frameBytes, Clock::Duration wait);
  std::optional<uint8_t> getByte(ParameterByte which, Clock::Duration wait);
  // "GP", "SP" with the other byte kept, then `finish` ("R", or "PL" for the right-click time).
  bool setByte(ParameterByte which, uint8_t value, Clock::Duration wait, std::span<const uint8_t> finish);
  // "MP" for report mode 3, "MS" for any other.
  bool selectReportMode(uint8_t mode);
  // Each "SP" frame, then "PL"; the first failure ends it.
  bool storeParameters(std::span<const std::vector<uint8_t>> setFrames);
  // The sensitivity's "GP9C" read as exactly 6 bytes.
  std::optional<ParameterDigits> readSensitivity();
  bool setTouchSensitivity(uint8_t level);

 private:
  // Four attempts of: flush, write, wait, and a read of `count` bytes, or of what waits when
  // `count` is 0 (flushed instead when the reply area would overflow); the judge reads them.
  template <class Judge>
  bool attempts(std::span<const uint8_t> frameBytes, Clock::Duration wait, uint32_t count, Judge judge);
  // A read of exactly three bytes judged as an acknowledgement.
  bool fixedAck(std::span<const uint8_t> frameBytes);

  protocol::ControllerExchange exchange_;
};

}  // namespace tpx::api::legacy
