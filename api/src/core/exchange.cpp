#include "exchange.h"

#include <algorithm>

#include "tpx/protocol/report_modes.h"

namespace tpx::api {
namespace {

const std::vector<uint8_t> kWakeUpFrame = frame("Z");
const std::vector<uint8_t> kResetFrame = frame("R");
const std::vector<uint8_t> kStoreFrame = frame("PL");
const std::vector<uint8_t> kDrawingModeFrame = frame("MS");
const std::vector<uint8_t> kButtonModeFrame = frame("MP");
const std::vector<uint8_t> kQuietFrame = frame("MI");
constexpr uint32_t kDisplayReplyArea = 10;

bool judgeAck(std::span<const uint8_t> read, AckRule rule) {
  return rule == AckRule::Strict ? isAcknowledgement(read) : isLenientAcknowledgement(read);
}

// An acknowledgement at the very start of the reply area.
bool startsWithAck(std::span<const uint8_t> read) {
  return read.size() >= 3 && read[0] == kSoh && read[1] == '0' && read[2] == kCr;
}

}  // namespace

void Exchange::wakeUp() {
  channel_.write(kWakeUpFrame);
  clock_.sleepFor(kWakeUpWait);
}

std::span<const uint8_t> Exchange::readReply(uint32_t waiting, uint32_t area) {
  reply_.assign(area, 0);
  const uint32_t wanted = std::min(waiting, area);
  if (wanted == 0) return {};  // nothing waiting: no read is sent
  const uint32_t got = std::min(channel_.read(std::span<uint8_t>(reply_.data(), wanted)), wanted);
  return {reply_.data(), got};
}

template <class Judge>
bool Exchange::attempts(std::span<const uint8_t> frameBytes, ExchangeForm form, Judge judge) {
  for (int attempt = 0; attempt < form.attempts; ++attempt) {
    channel_.flush();
    channel_.write(frameBytes);
    clock_.sleepFor(kAttemptWait);
    const uint32_t waiting = channel_.readLength();
    lastWaiting_ = waiting;
    if (form.flushOnOverflow && waiting >= form.area) {
      channel_.flush();
      continue;
    }
    if (judge(readReply(waiting, form.area))) return true;
  }
  return false;
}

bool Exchange::command(std::span<const uint8_t> frameBytes, ExchangeForm form, AckRule rule) {
  return attempts(frameBytes, form, [rule](std::span<const uint8_t> read) { return judgeAck(read, rule); });
}

std::optional<ParameterDigits> Exchange::readParameter(const char* parameter, ExchangeForm form) {
  std::optional<ParameterDigits> digits;
  attempts(getParameterFrame(parameter), form, [&digits](std::span<const uint8_t> read) {
    digits = judgeParameterValue(read);
    return digits.has_value();
  });
  return digits;
}

std::optional<uint8_t> Exchange::getByte(ParameterByte which, ExchangeForm form) {
  wakeUp();
  const auto digits = readParameter(which.parameter, form);
  if (!digits) return std::nullopt;
  return parameterByte(which, *digits);
}

bool Exchange::setByte(ParameterByte which, uint8_t value, AckRule rule) {
  wakeUp();
  const auto digits = readParameter(which.parameter, kFourAttempts);
  return digits && command(setParameterFrame(which, value, *digits), kFourAttempts, rule) &&
         command(kResetFrame, kFourAttempts, rule);
}

bool Exchange::setTouchSensitivity(uint8_t level) {
  if (level > kMaxSensitivity) return false;
  wakeUp();
  const auto digits = readParameter(kTouchSensitivity.parameter, kThreeAttempts);
  if (!digits || !command(setParameterFrame(kTouchSensitivity, level, *digits), kThreeAttempts, AckRule::Strict))
    return false;
  // The reset is read for as many bytes as the write's acknowledgement took, and must
  // start the reply area.
  const uint32_t waiting = lastWaiting_;
  for (int attempt = 0; attempt < kThreeAttempts.attempts; ++attempt) {
    channel_.flush();
    channel_.write(kResetFrame);
    clock_.sleepFor(kAttemptWait);
    if (startsWithAck(readReply(waiting, kThreeAttempts.area))) return true;
  }
  return false;
}

bool Exchange::setRightClickUnits(uint8_t units) {
  wakeUp();
  const auto digits = readParameter(kRightClickTime.parameter, kThreeAttempts);
  if (!digits || !command(setParameterFrame(kRightClickTime, units, *digits), kThreeAttempts, AckRule::Strict))
    return false;
  // "PL" keeps the new time; its reply is not awaited, only cleared away.
  channel_.write(kStoreFrame);
  clock_.sleepFor(kAttemptWait);
  channel_.flush();
  return true;
}

bool Exchange::selectReportMode(uint8_t mode) {
  wakeUp();
  return command(mode == protocol::kButtonMode ? kButtonModeFrame : kDrawingModeFrame, kFourAttempts, AckRule::Lenient);
}

bool Exchange::quietBeforeClose() {
  for (int attempt = 0; attempt < kThreeAttempts.attempts; ++attempt) {
    channel_.flush();
    channel_.write(kQuietFrame);
    clock_.sleepFor(kAttemptWait);
    const auto read = readReply(3, 3);
    if (read.size() == 3 && read[1] == '0') return true;
  }
  return false;
}

bool Exchange::storeParameters(std::span<const std::vector<uint8_t>> setFrames) {
  wakeUp();
  for (const auto& f : setFrames)
    if (!command(f, kFourAttempts, AckRule::Strict)) return false;
  return command(kStoreFrame, kFourAttempts, AckRule::Strict);
}

std::optional<uint8_t> Exchange::readDisplayByte(Clock::Duration wakeWait) {
  channel_.write(kWakeUpFrame);
  clock_.sleepFor(wakeWait);
  channel_.flush();
  if (!channel_.write(getParameterFrame(kDisplayByte.parameter))) return std::nullopt;
  clock_.sleepFor(kAttemptWait);
  const auto read = readReply(kDisplayReplyArea, kDisplayReplyArea);
  // The reply must stand at the start of what was read.
  if (read.size() < 6 || read[0] != kSoh || read[5] != kCr) return std::nullopt;
  return readHexByte(static_cast<char>(read[1]), static_cast<char>(read[2]));
}

bool Exchange::assignDisplayByte(uint8_t high) {
  const auto digits = readParameter(kDisplayByte.parameter, kFourAttemptsShort);
  return digits && command(setParameterFrame(kDisplayByte, high, *digits), kFourAttemptsShort, AckRule::Strict);
}

}  // namespace tpx::api
