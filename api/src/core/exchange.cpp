/*
 * Carries out parameter and mode operations as sequences of frames over one controller line. A
 * frame is run under a rule for attempts, wait and reply area, and a small judge decides whether a
 * reply counts. Parameter writes begin with a read, because a parameter holds two bytes and a
 * write sends both. Later steps depend on earlier ones, so a failed step normally ends the
 * operation without undoing what the controller has already taken.
 */
#include "exchange.h"

#include "tpx/protocol/controller_reply.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::api {
namespace {

using protocol::ExchangeOutcome;
using protocol::ExchangeRule;
using protocol::Reply;
using protocol::ReplyRead;

// These frames are built once at load and only read afterwards, so exchanges on different threads
// can share them.
const std::vector<uint8_t> kWakeUpFrame = frame("Z");
const std::vector<uint8_t> kResetFrame = frame("R");
const std::vector<uint8_t> kStoreFrame = frame("PL");
const std::vector<uint8_t> kDrawingModeFrame = frame("MS");
const std::vector<uint8_t> kButtonModeFrame = frame("MP");
const std::vector<uint8_t> kQuietFrame = frame("MI");
constexpr uint32_t kDisplayReplyArea = 10;

// The rule of a form: each attempt reads what waits.
ExchangeRule ruleOf(ExchangeForm form) {
  return {.attempts = form.attempts,
          .wait = kAttemptWait,
          .area = form.area,
          .read = form.flushOnOverflow ? ReplyRead::WaitingOrFlush : ReplyRead::Waiting};
}

// `attempts` attempts, each reading exactly `count` bytes into an area of `area`.
ExchangeRule fixedRead(int attempts, uint32_t area, uint32_t count) {
  return {.attempts = attempts, .wait = kAttemptWait, .area = area, .read = ReplyRead::Fixed, .count = count};
}

bool judgeAck(std::span<const uint8_t> read, AckRule rule) {
  return rule == AckRule::Strict ? isAcknowledgement(read) : isLenientAcknowledgement(read);
}

}  // namespace

void Exchange::wakeUp() { exchange_.send(kWakeUpFrame, kWakeUpWait); }

bool Exchange::command(std::span<const uint8_t> frameBytes, ExchangeForm form, AckRule rule) {
  return exchange_.run(frameBytes, ruleOf(form), [rule](Reply r) { return judgeAck(r.read, rule); }) ==
         ExchangeOutcome::Accepted;
}

std::optional<ParameterDigits> Exchange::readParameter(const char* parameter, ExchangeForm form) {
  std::optional<ParameterDigits> digits;
  // The run's outcome is not needed: digits is overwritten by each judged reply, so it ends up
  // empty if the last one was refused or none came.
  exchange_.run(getParameterFrame(parameter), ruleOf(form), [&digits](Reply r) {
    digits = judgeParameterValue(r.read);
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
  // The digits just read supply the byte that must survive: if they are 1234, setting the high
  // byte to 0x56 writes 5634. The && chain stops at the first failure, so nothing is written after
  // a failed read and no reset follows a failed write.
  const auto digits = readParameter(which.parameter, kFourAttempts);
  return digits && command(setParameterFrame(which, value, *digits), kFourAttempts, rule) &&
         command(kResetFrame, kFourAttempts, rule);
}

bool Exchange::setTouchSensitivity(uint8_t level) {
  // Checked before the wake-up, so a level above the limit causes no traffic at all.
  if (level > kMaxSensitivity) return false;
  wakeUp();
  const auto digits = readParameter(kTouchSensitivity.parameter, kThreeAttempts);
  if (!digits || !command(setParameterFrame(kTouchSensitivity, level, *digits), kThreeAttempts, AckRule::Strict))
    return false;
  // The reset is read for as many bytes as the write's acknowledgement took, and must
  // start the reply area.
  const auto rule = fixedRead(kThreeAttempts.attempts, kThreeAttempts.area, exchange_.lastWaiting());
  // The rule has to be built before this run, while lastWaiting still speaks of the write.
  return exchange_.run(kResetFrame, rule, [](Reply r) { return protocol::acknowledgedAtStart(r.read); }) ==
         ExchangeOutcome::Accepted;
}

// The units are not range-checked here; 50 stands for 400 ms and 159 for 1272 ms.
bool Exchange::setRightClickUnits(uint8_t units) {
  wakeUp();
  const auto digits = readParameter(kRightClickTime.parameter, kThreeAttempts);
  if (!digits || !command(setParameterFrame(kRightClickTime, units, *digits), kThreeAttempts, AckRule::Strict))
    return false;
  // "PL" keeps the new time; its reply is not awaited, only cleared away.
  exchange_.send(kStoreFrame, kAttemptWait);
  // By now the wait in send has given the reply time to arrive, and flushing keeps it from being
  // taken for the answer to the next frame. True therefore means the write was acknowledged, not
  // that the store was.
  exchange_.flush();
  return true;
}

bool Exchange::selectReportMode(uint8_t mode) {
  wakeUp();
  return command(mode == protocol::kButtonMode ? kButtonModeFrame : kDrawingModeFrame, kFourAttempts, AckRule::Lenient);
}

bool Exchange::quietBeforeClose() {
  // Only the middle byte decides; the size test comes first so that r.read[1] exists.
  return exchange_.run(kQuietFrame, fixedRead(kThreeAttempts.attempts, 3, 3), [](Reply r) {
    return r.read.size() == 3 && r.read[1] == protocol::kAccepted;
  }) == ExchangeOutcome::Accepted;
}

bool Exchange::storeParameters(std::span<const std::vector<uint8_t>> setFrames) {
  wakeUp();
  // One wake-up serves the whole series. With no frames at all, "PL" is still sent.
  for (const auto& f : setFrames)
    if (!command(f, kFourAttempts, AckRule::Strict)) return false;
  return command(kStoreFrame, kFourAttempts, AckRule::Strict);
}

std::optional<uint8_t> Exchange::readDisplayByte(Clock::Duration wakeWait) {
  exchange_.send(kWakeUpFrame, wakeWait);
  auto rule = fixedRead(1, kDisplayReplyArea, kDisplayReplyArea);
  rule.writeMustTake = true;
  std::optional<uint8_t> high;
  exchange_.run(getParameterFrame(kDisplayByte.parameter), rule, [&high](Reply r) {
    // The reply must stand at the start of what was read.
    if (r.read.size() < 6 || r.read[0] != kSoh || r.read[5] != kCr) return false;
    // Six bytes were checked above, so both hex digits exist: '0' and '9' give 9, which is layout
    // 2 and display 1.
    high = readHexByte(static_cast<char>(r.read[1]), static_cast<char>(r.read[2]));
    return true;
  });
  return high;
}

bool Exchange::assignDisplayByte(uint8_t high) {
  // Sends neither a wake-up nor a reset: the caller wakes the controller first where needed and
  // has the driver reset it afterwards.
  const auto digits = readParameter(kDisplayByte.parameter, kFourAttemptsShort);
  return digits && command(setParameterFrame(kDisplayByte, high, *digits), kFourAttemptsShort, AckRule::Strict);
}

}  // namespace tpx::api
