#include "legacy_exchange.h"

#include <algorithm>

#include "tpx/protocol/report_modes.h"

namespace tpx::api::legacy {
namespace {

constexpr uint32_t kReplyArea = 255;
constexpr int kAttempts = 4;
constexpr uint32_t kSensitivityReply = 6, kAckReply = 3;

const std::vector<uint8_t> kResetFrame = frame("R");
const std::vector<uint8_t> kStoreFrame = frame("PL");

}  // namespace

std::span<const uint8_t> LegacyExchange::read(uint32_t size) {
  reply_.assign(kReplyArea, 0);
  const uint32_t wanted = std::min(size, kReplyArea);
  if (wanted == 0) return {};
  const uint32_t got = std::min(channel_.read(std::span<uint8_t>(reply_.data(), wanted)), wanted);
  return {reply_.data(), got};
}

template <class Judge>
bool LegacyExchange::attempts(std::span<const uint8_t> frameBytes, Clock::Duration wait, Judge judge) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    channel_.flush();
    channel_.write(frameBytes);
    clock_.sleepFor(wait);
    const uint32_t waiting = channel_.readLength();
    if (waiting >= kReplyArea) {
      channel_.flush();
      continue;
    }
    if (judge(read(waiting))) return true;
  }
  return false;
}

bool LegacyExchange::command(std::span<const uint8_t> frameBytes, Clock::Duration wait) {
  return attempts(frameBytes, wait, [](std::span<const uint8_t> r) { return isAcknowledgement(r); });
}

std::optional<uint8_t> LegacyExchange::getByte(ParameterByte which, Clock::Duration wait) {
  std::optional<ParameterDigits> digits;
  attempts(getParameterFrame(which.parameter), wait, [&digits](std::span<const uint8_t> r) {
    digits = judgeParameterValue(r);
    return digits.has_value();
  });
  if (!digits) return std::nullopt;
  return parameterByte(which, *digits);
}

bool LegacyExchange::setByte(ParameterByte which, uint8_t value, Clock::Duration wait,
                             std::span<const uint8_t> finish) {
  std::optional<ParameterDigits> digits;
  attempts(getParameterFrame(which.parameter), wait, [&digits](std::span<const uint8_t> r) {
    digits = judgeParameterValue(r);
    return digits.has_value();
  });
  return digits && command(setParameterFrame(which, value, *digits), wait) && command(finish, wait);
}

bool LegacyExchange::selectReportMode(uint8_t mode) {
  return command(frame(mode == protocol::kButtonMode ? "MP" : "MS"), kParameterWait);
}

bool LegacyExchange::storeParameters(std::span<const std::vector<uint8_t>> setFrames) {
  for (const auto& f : setFrames)
    if (!command(f, kStoreWait)) return false;
  return command(kStoreFrame, kStoreWait);
}

std::optional<ParameterDigits> LegacyExchange::readSensitivity() {
  const auto request = getParameterFrame(kTouchSensitivity.parameter);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    channel_.flush();
    channel_.write(request);
    clock_.sleepFor(kParameterWait);
    const auto r = read(kSensitivityReply);
    // The value must fill the six bytes read, SOH first and CR last.
    if (r.size() == kSensitivityReply && r[0] == kSoh && r[5] == kCr)
      return ParameterDigits{static_cast<char>(r[1]), static_cast<char>(r[2]), static_cast<char>(r[3]),
                             static_cast<char>(r[4])};
  }
  return std::nullopt;
}

bool LegacyExchange::fixedAck(std::span<const uint8_t> frameBytes) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    channel_.flush();
    channel_.write(frameBytes);
    clock_.sleepFor(kParameterWait);
    const auto r = read(kAckReply);
    if (r.size() == kAckReply && isAcknowledgement(r)) return true;
  }
  return false;
}

bool LegacyExchange::setTouchSensitivity(uint8_t level) {
  const auto digits = readSensitivity();
  return digits && fixedAck(setParameterFrame(kTouchSensitivity, level, *digits)) && fixedAck(kResetFrame);
}

}  // namespace tpx::api::legacy
