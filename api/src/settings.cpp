// The driver settings and queries, the raw pass-through and the operations of several
// steps (report mode, serial port, manual right click).
#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "handle_exchange.h"
#include "library.h"
#include "tpx/platform/control/control_wire.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::api {
namespace {

using protocol::TouchFunction;

// The one byte the driver answers a setting with when it took it.
constexpr uint8_t kAccepted = 1;
// What WriteBuffer passes on at most: its copy is counted in 8 bits.
constexpr int32_t kMaxWriteLength = 255;

// False also for a handle that stands for no controller, so callers need no separate check.
bool isSerial(int32_t handle) {
  const auto target = targetOf(handle);
  return target && target->kind == DeviceKind::Serial;
}

// Exactly 1 switches on; 2 or -1 is sent as 0.
uint8_t onlyOne(int32_t value) { return value == 1 ? 1 : 0; }

}  // namespace

// Needs both the length and the value: a failed request reports 0 bytes and so gives 0, as does
// any answer byte other than 1.
int32_t Library::setting(int32_t handle, Function function, uint8_t arg) {
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, function, std::span<const uint8_t>(&arg, 1), out);
  return answer.returned == 1 && out[0] == kAccepted ? 1 : 0;
}

// outSize may be at most 5, the room in out, and index must lie below it. The sound query asks for
// 2 bytes, with byte 0 for the down sound and byte 1 for the up sound; the right-click query asks
// for 5 and reads byte 4. A shorter answer counts as 0.
int32_t Library::flagQuery(int32_t handle, Function function, uint32_t outSize, size_t index) {
  std::array<uint8_t, 5> out;
  const auto answer = request(handle, function, {}, std::span<uint8_t>(out.data(), outSize));
  return answer.returned == outSize && out[index] == 1 ? 1 : 0;
}

// The flag goes to the driver unchanged, unlike the sound and double-click switches, which reduce
// theirs to 0 or 1.
int32_t Library::disableTouchReport(int32_t handle, uint8_t flag) {
  return setting(handle, TouchFunction::kDisableReport, flag);
}

int32_t Library::setRotation(int32_t handle, uint8_t rotation) {
  // Judged on the byte alone: the driver writes it even when it reports no length.
  std::array<uint8_t, 1> out;
  // request() zero-fills out first and clears it again on failure, so the byte can be 1 only if a
  // successful call wrote it.
  request(handle, TouchFunction::kSetRotation, std::span<const uint8_t>(&rotation, 1), out);
  return out[0] == kAccepted ? 1 : 0;
}

int32_t Library::enableDownSound(int32_t handle, int32_t enable) {
  return setting(handle, TouchFunction::kEnableDownSound, onlyOne(enable));
}

int32_t Library::enableUpSound(int32_t handle, int32_t enable) {
  return setting(handle, TouchFunction::kEnableUpSound, onlyOne(enable));
}

int32_t Library::enableRightClick(int32_t handle, uint8_t flag) {
  return setting(handle, TouchFunction::kEnableRightClick, flag);
}

int32_t Library::enableDoubleClick(int32_t handle, int32_t enable) {
  return setting(handle, TouchFunction::kEnableDoubleClick, onlyOne(enable));
}

// The arguments are 8 bytes, the port and then the baud rate, 4 each. A handle that is not serial
// is refused before anything is sent.
int32_t Library::changeComPort(int32_t handle, int32_t port, int32_t baudRate) {
  if (!isSerial(handle)) return 0;
  std::vector<uint8_t> args;
  protocol::appendU32(args, static_cast<uint32_t>(port));
  protocol::appendU32(args, static_cast<uint32_t>(baudRate));
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kChangeComPort, args, out);
  return answer.returned == 1 && out[0] == kAccepted ? 1 : 0;
}

uint8_t Library::getRotation(int32_t handle) {
  std::array<uint8_t, 1> out;
  request(handle, TouchFunction::kGetRotation, {}, out);
  // The length is not checked: a failed request reads as 0, which callers cannot tell from a
  // rotation of 0.
  return out[0];
}

// Two different fallbacks: 0 for a handle that stands for no controller, the drawing mode when the
// controller is known but the query brings back no single byte.
uint8_t Library::getReportMode(int32_t handle) {
  if (!targetOf(handle)) return 0;
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kGetReportMode, {}, out);
  return answer.returned == 1 ? out[0] : protocol::kDrawingMode;
}

int32_t Library::getReportStatus(int32_t handle) { return flagQuery(handle, TouchFunction::kGetReportStatus, 1, 0); }
int32_t Library::getDownSoundStatus(int32_t handle) { return flagQuery(handle, TouchFunction::kGetSoundStatus, 2, 0); }
int32_t Library::getUpSoundStatus(int32_t handle) { return flagQuery(handle, TouchFunction::kGetSoundStatus, 2, 1); }
int32_t Library::getRightClickEnabled(int32_t handle) { return flagQuery(handle, TouchFunction::kGetRightClick, 5, 4); }
int32_t Library::getDoubleClickEnabled(int32_t handle) {
  return flagQuery(handle, TouchFunction::kGetDoubleClick, 1, 0);
}
int32_t Library::isPenUp(int32_t handle) { return flagQuery(handle, TouchFunction::kIsPenUp, 1, 0); }

uint8_t Library::currentComPort(int32_t handle) {
  if (!isSerial(handle)) return 0;
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kGetComPort, {}, out);
  return answer.returned == 1 ? out[0] : 0;
}

// The limit of 255 bytes plus the device byte exactly fills the input area of request(). No output
// is asked for, so success rests on the call alone and not on a returned length.
int32_t Library::writeBuffer(int32_t handle, const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0 || length > kMaxWriteLength) return 0;
  const auto answer =
      request(handle, TouchFunction::kWriteBuffer, std::span<const uint8_t>(data, static_cast<size_t>(length)), {});
  return answer.ok ? 1 : 0;
}

// Returns the number of bytes read; 0 can mean a failure as well as nothing to read. The part of
// the buffer offered to the driver is zero-filled first, so its earlier content is lost even when
// the request fails.
int32_t Library::readBuffer(int32_t handle, uint8_t* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Never more than one reply message carries: a larger size is clamped, and the driver
  // never writes past the size it was given.
  const size_t room = std::min<size_t>(static_cast<size_t>(size), wire::kMaxBuffer);
  const auto answer = request(handle, TouchFunction::kReadBuffer, {}, std::span<uint8_t>(buffer, room));
  return static_cast<int32_t>(answer.returned);
}

int32_t Library::readLength(int32_t handle) {
  std::array<uint8_t, 4> out;
  const auto answer = request(handle, TouchFunction::kReadLength, {}, out);
  if (answer.returned != 4) return 0;
  const uint32_t waiting = protocol::readU32(out, 0);
  // Capped so that a count of 2147483648 or more does not come out negative.
  return static_cast<int32_t>(std::min<uint32_t>(waiting, INT32_MAX));
}

int32_t Library::flushReadBuffer(int32_t handle) {
  return request(handle, TouchFunction::kFlushReadBuffer, {}, {}).ok ? 1 : 0;
}

// The controller is told first and the driver only if that succeeded, so a failed exchange leaves
// the driver's mode as it was. The exchange lock is already released when the driver setting is
// sent.
int32_t Library::setReportMode(int32_t handle, uint8_t mode) {
  const bool told = withExchange(handle, [mode](Exchange& e) { return e.selectReportMode(mode); });
  return told ? setting(handle, TouchFunction::kSetReportMode, mode) : 0;
}

// The exchange must come before the close, as its frames travel through the port being closed. If
// it fails, the port stays open and the result is 0.
int32_t Library::closeComPort(int32_t handle) {
  if (!isSerial(handle)) return 0;
  if (!withExchange(handle, [](Exchange& e) { return e.quietBeforeClose(); })) return 0;
  // The driver's answer is not looked at: once the controller is quiet the result is 1.
  request(handle, TouchFunction::kCloseComPort, {}, {});
  return 1;
}

int32_t Library::reopenComPort(int32_t handle) {
  if (!isSerial(handle)) return 0;
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kReopenComPort, {}, out);
  if (answer.returned != 1 || out[0] != kAccepted) return 0;
  // The controller is told its report mode again once the port is back: the close put it to
  // rest with "MI", and a mode frame sent while the port was closed would never reach it.
  const uint8_t mode = getReportMode(handle);
  // A mode outside this range is not sent on. The result of setReportMode() is ignored, because
  // the port is open again either way.
  if (mode >= protocol::kDesktopMode && mode <= protocol::kButtonMode) setReportMode(handle, mode);
  return 1;
}

// Takes no handle: the request goes to the control device of each listed kind that opens, not to
// one controller.
int32_t Library::setManualRightClick(int32_t arm) {
  const uint8_t in = onlyOne(arm);
  return sendToDrivers(TouchFunction::kSetManualRightClick, std::span<const uint8_t>(&in, 1), 1);
}

// The event travels as 4 bytes and no answer byte is asked for, hence the output size of 0.
int32_t Library::setManualRightEvent(int32_t event) {
  std::array<uint8_t, 4> in;
  protocol::writeU32(in, 0, static_cast<uint32_t>(event));
  return sendToDrivers(TouchFunction::kSetManualRightEvent, in, 0);
}

// A failed exchange gives 0, the same as a parameter whose value is 0.
int32_t Library::getParameterByte(int32_t handle, ParameterByte which) {
  const auto value = withExchange(handle, [which](Exchange& e) { return e.getByte(which, kFourAttempts); });
  return value.value_or(0);
}

int32_t Library::setParameterByte(int32_t handle, ParameterByte which, int32_t value) {
  // Only two digits fit in the frame: a value that does not is refused, not cut.
  if (value < 0 || value > 255) return 0;
  // The out-focus write is judged leniently, as that controller setting always was.
  const AckRule rule = std::string_view(which.parameter) == kOutfocus.parameter ? AckRule::Lenient : AckRule::Strict;
  // Capturing by reference is sound here because withExchange() runs the body before it returns.
  return withExchange(handle, [&](Exchange& e) { return e.setByte(which, static_cast<uint8_t>(value), rule); }) ? 1 : 0;
}

// Failure is 255 here, not 0, so a level of 0 stays distinguishable from no answer.
uint8_t Library::getTouchSensitivity(int32_t handle) {
  const auto value = withExchange(handle, [](Exchange& e) { return e.getByte(kTouchSensitivity, kFourAttempts); });
  return value.value_or(uint8_t{255});
}

// A level above the maximum is refused before the exchange starts, so no frame is sent for it.
int32_t Library::setTouchSensitivity(int32_t handle, uint8_t level) {
  if (level > kMaxSensitivity) return 0;
  return withExchange(handle, [level](Exchange& e) { return e.setTouchSensitivity(level); }) ? 1 : 0;
}

int32_t Library::getRightClickTime(int32_t handle) {
  const auto units = withExchange(handle, [](Exchange& e) { return e.getByte(kRightClickTime, kThreeAttempts); });
  // The byte is widened to int before the multiplication, so the product does not wrap at 256.
  return units ? *units * kRightClickUnitMs : 0;
}

// The range check comes first, so a negative time never reaches the narrowing cast. The division
// rounds down: a time of two and a half units is sent as 2, and getRightClickTime() would turn
// that into two units' worth of milliseconds.
int32_t Library::setRightClickTime(int32_t handle, int32_t milliseconds) {
  if (milliseconds < kMinRightClickMs || milliseconds > kMaxRightClickMs) return 0;
  const auto units = static_cast<uint8_t>(milliseconds / kRightClickUnitMs);
  return withExchange(handle, [units](Exchange& e) { return e.setRightClickUnits(units); }) ? 1 : 0;
}

}  // namespace tpx::api
