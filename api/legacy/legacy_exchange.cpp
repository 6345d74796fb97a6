/*
 * Sends frames to the controller and judges the replies, with all methods going through attempts()
 * and its limit of four tries. A parameter is changed by reading its current digits, building the
 * set frame from them and the new value, and then sending a finishing frame. A failed step ends
 * the sequence, and frames acknowledged before it are not undone.
 */
#include "legacy_exchange.h"

#include "tpx/protocol/report_modes.h"

namespace tpx::api::legacy {
namespace {

constexpr uint32_t kReplyArea = 255;
constexpr int kAttempts = 4;
constexpr uint32_t kSensitivityReply = 6, kAckReply = 3;

const std::vector<uint8_t> kResetFrame = frame("R");
const std::vector<uint8_t> kStoreFrame = frame("PL");

}  // namespace

template <class Judge>
bool LegacyExchange::attempts(std::span<const uint8_t> frameBytes, Clock::Duration wait, uint32_t count, Judge judge) {
  // A count of 0 selects the WaitingOrFlush read, any other count a Fixed read of that many bytes,
  // such as 6 in readSensitivity.
  const protocol::ExchangeRule rule{.attempts = kAttempts,
                                    .wait = wait,
                                    .area = kReplyArea,
                                    .read = count ? protocol::ReplyRead::Fixed : protocol::ReplyRead::WaitingOrFlush,
                                    .count = count};
  return exchange_.run(frameBytes, rule, [&judge](protocol::Reply r) { return judge(r.read); }) ==
         protocol::ExchangeOutcome::Accepted;
}

bool LegacyExchange::command(std::span<const uint8_t> frameBytes, Clock::Duration wait) {
  return attempts(frameBytes, wait, 0, [](std::span<const uint8_t> r) { return isAcknowledgement(r); });
}

std::optional<uint8_t> LegacyExchange::getByte(ParameterByte which, Clock::Duration wait) {
  std::optional<ParameterDigits> digits;
  // The result is not needed: the judge overwrites digits on each try, so a rejected last reply
  // leaves it empty.
  attempts(getParameterFrame(which.parameter), wait, 0, [&digits](std::span<const uint8_t> r) {
    digits = judgeParameterValue(r);
    return digits.has_value();
  });
  if (!digits) return std::nullopt;
  return parameterByte(which, *digits);
}

bool LegacyExchange::setByte(ParameterByte which, uint8_t value, Clock::Duration wait,
                             std::span<const uint8_t> finish) {
  std::optional<ParameterDigits> digits;
  attempts(getParameterFrame(which.parameter), wait, 0, [&digits](std::span<const uint8_t> r) {
    digits = judgeParameterValue(r);
    return digits.has_value();
  });
  // The order matters: without the current digits no set frame goes out, and finish follows only
  // an acknowledged set. False can thus also mean that the set was acknowledged but finish was
  // not.
  return digits && command(setParameterFrame(which, value, *digits), wait) && command(finish, wait);
}

bool LegacyExchange::selectReportMode(uint8_t mode) {
  // Any mode other than kButtonMode sends "MS", not just the drawing mode.
  return command(frame(mode == protocol::kButtonMode ? "MP" : "MS"), kParameterWait);
}

// The first frame without an acknowledgement prevents the store frame. An empty list still sends
// it.
bool LegacyExchange::storeParameters(std::span<const std::vector<uint8_t>> setFrames) {
  for (const auto& f : setFrames)
    if (!command(f, kStoreWait)) return false;
  return command(kStoreFrame, kStoreWait);
}

std::optional<ParameterDigits> LegacyExchange::readSensitivity() {
  std::optional<ParameterDigits> digits;
  // The value must fill the six bytes read, SOH first and CR last.
  attempts(getParameterFrame(kTouchSensitivity.parameter), kParameterWait, kSensitivityReply,
           [&digits](std::span<const uint8_t> r) {
             // The size is tested first, so r[5] exists when it is read.
             if (r.size() != kSensitivityReply || r[0] != kSoh || r[5] != kCr) return false;
             digits = ParameterDigits{static_cast<char>(r[1]), static_cast<char>(r[2]), static_cast<char>(r[3]),
                                      static_cast<char>(r[4])};
             return true;
           });
  return digits;
}

// Stricter than command(): the reply must be exactly three bytes long as well as an
// acknowledgement.
bool LegacyExchange::fixedAck(std::span<const uint8_t> frameBytes) {
  return attempts(frameBytes, kParameterWait, kAckReply,
                  [](std::span<const uint8_t> r) { return r.size() == kAckReply && isAcknowledgement(r); });
}

bool LegacyExchange::setTouchSensitivity(uint8_t level) {
  const auto digits = readSensitivity();
  // The same read, set and finish order as setByte, but with fixed-length replies and the reset
  // frame as the finish.
  return digits && fixedAck(setParameterFrame(kTouchSensitivity, level, *digits)) && fixedAck(kResetFrame);
}

}  // namespace tpx::api::legacy
