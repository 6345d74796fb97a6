// The operations whose requests or judging differ in the legacy build.
#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <thread>

#include "handle_exchange.h"
#include "hid_control.h"
#include "legacy_exchange.h"
#include "legacy_library.h"
#include "tpx/platform/control/control_wire.h"
#include "tpx/protocol/hid_feature_request.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::api::legacy {
namespace {

using protocol::TouchFunction;
namespace hid = protocol::hid;

// Counted in bytes: six 32-bit integers, the three x, y pairs that saveCalibrationData reads.
constexpr uint8_t kCalibrationRecordSize = 24;
// Two 32-bit integers, x then y.
constexpr uint8_t kBasePointSize = 8;
// The USB controller's calibration and base point answers: a flag byte, then x and y.
constexpr uint32_t kFlaggedPointSize = 9;

// One 32-bit word per calibration point: x in the high half, y in the low.
uint32_t packedPoint(int32_t x, int32_t y) {
  // Only the low 16 bits of each value survive. The mask on y keeps the sign bits of a negative y
  // out of the x half: x = 1, y = -1 gives 0x0001FFFF.
  return (static_cast<uint32_t>(x) & 0xFFFFu) << 16 | (static_cast<uint32_t>(y) & 0xFFFFu);
}

}  // namespace

int32_t LegacyLibrary::enableRightClick(int32_t handle, uint8_t flag) {
  // Only 1 enables; a flag of 2 is sent as 0, like any other value.
  return setting(handle, TouchFunction::kEnableRightClick, flag == 1 ? 1 : 0);
}

int32_t LegacyLibrary::changeComPort(int32_t handle, int32_t, int32_t) {
  // Port and baud rate are not sent: the virtual device keeps what the scanner gave it.
  if (isUsb(handle)) return 0;
  std::array<uint8_t, 1> out;
  // An answer of any length but one byte reads as 0, so a failed request and a reported 0 look the
  // same to the caller.
  return request(handle, TouchFunction::kChangeComPort, {}, out).returned == 1 ? out[0] : 0;
}

uint8_t LegacyLibrary::getReportMode(int32_t handle) {
  std::array<uint8_t, 1> out;
  return request(handle, TouchFunction::kGetReportMode, {}, out).returned == 1 ? out[0] : 0;
}

int32_t LegacyLibrary::getReportStatus(int32_t handle) {
  std::array<uint8_t, 1> out;
  return request(handle, TouchFunction::kGetReportStatus, {}, out).returned == 1 ? out[0] : 0;
}

uint8_t LegacyLibrary::currentComPort(int32_t handle) {
  if (isUsb(handle)) return 0;
  std::array<uint8_t, 1> out;
  return request(handle, TouchFunction::kGetComPort, {}, out).returned == 1 ? out[0] : 0;
}

int32_t LegacyLibrary::writeBuffer(int32_t handle, const uint8_t* data, int32_t length) {
  // The sign is checked before the cast below, which would turn a negative length into a huge
  // size. Null data passes only with length 0.
  if (length < 0 || (data == nullptr && length > 0)) return 0;
  const auto bytes = std::span<const uint8_t>(data, static_cast<size_t>(length));
  // USB: one feature report carries at most 13 bytes; serial: the request goes as it is,
  // an empty one included, within what one request message carries.
  if (isUsb(handle) ? bytes.size() > hid::kMaxInput : bytes.size() > wire::kMaxBuffer) return 0;
  // The result is success or not, never a number of bytes written.
  return request(handle, TouchFunction::kWriteBuffer, bytes, {}).ok ? 1 : 0;
}

int32_t LegacyLibrary::readBuffer(int32_t handle, uint8_t* buffer, int32_t size) {
  if (!isUsb(handle)) return Library::readBuffer(handle, buffer, size);
  if (buffer == nullptr || size <= 0) return 0;
  // The shared pointer keeps the device open through the read even if getExistControllers clears
  // the table meanwhile. That may also happen just after isUsb, hence the second check.
  const auto device = usbDevice(handle);
  if (!device) return 0;
  return static_cast<int32_t>(hidReadBuffer(*device, clock_, std::span<uint8_t>(buffer, static_cast<size_t>(size))));
}

int32_t LegacyLibrary::setReportMode(int32_t handle, uint8_t mode) {
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  // The controller itself is switched first and the driver is told only after the acknowledgement,
  // so a controller that does not answer leaves the driver's mode as it was.
  return exchange.selectReportMode(mode) ? setting(handle, TouchFunction::kSetReportMode, mode) : 0;
}

int32_t LegacyLibrary::closeComPort(int32_t handle) {
  if (isUsb(handle)) return 0;
  // The controller has to be quieted while the port is still open; if that fails, the port stays
  // open and the result is 0.
  if (!withExchange(handle, [](Exchange& e) { return e.quietBeforeClose(); })) return 0;
  request(handle, TouchFunction::kCloseComPort, {}, {});
  return 1;
}

int32_t LegacyLibrary::reopenComPort(int32_t handle) {
  if (isUsb(handle)) return 0;
  // Read before the port is reopened, because the same mode is set again afterwards. A mode out of
  // range, such as one from a failed read, ends the call before the port is touched.
  const uint8_t mode = getReportMode(handle);
  if (mode < protocol::kDesktopMode || mode > protocol::kButtonMode) return 0;
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kReopenComPort, {}, out);
  if (answer.returned != 1 || out[0] != 1) return 0;
  setReportMode(handle, mode);
  return 1;
}

int32_t LegacyLibrary::setManualRightClick(int32_t arm) {
  const uint8_t in = arm != 0 ? 1 : 0;
  // This refreshes the list as a side effect: the HID table is emptied and a reopened USB device
  // gets a new number from newHandle, so a USB handle the caller held earlier no longer matches.
  // Open serial entries keep theirs.
  const uint8_t count = getExistControllers();
  // Names are numbered from 1; getControllerName refuses index 0.
  for (uint8_t i = 1; i <= count; ++i) {
    std::array<char, 50> name{};
    if (!getControllerName(i, name.data(), static_cast<uint8_t>(name.size()))) continue;
    const int32_t h = openController(name.data());  // not closed again
    std::array<uint8_t, 1> out;
    if (isUsb(h))
      usbRequest(h, TouchFunction::kSetManualRightClick, std::span<const uint8_t>(&in, 1), out);
    else if (isSerialDevice(h))
      request(h, TouchFunction::kSetManualRightClick, std::span<const uint8_t>(&in, 1), out);
  }
  return 1;
}

int32_t LegacyLibrary::setManualRightEvent(int32_t event) {
  const uint8_t count = getExistControllers();
  if (count == 0) return 1;
  for (uint8_t i = 1; i <= count; ++i) {
    std::array<char, 50> name{};
    if (!getControllerName(i, name.data(), static_cast<uint8_t>(name.size()))) continue;
    const int32_t h = openController(name.data());  // not closed again
    std::array<uint8_t, 4> in;
    if (isUsb(h)) {
      protocol::writeU32(in, 0, static_cast<uint32_t>(event));
      const int fd = event;
      usbRequest(h, TouchFunction::kSetManualRightEvent, in, {}, std::span<const int>(&fd, 1));
    } else if (isSerialDevice(h)) {
      // The virtual device takes the event's ring-0 handle.
      const uint32_t ring0 = openVxDHandle_ ? openVxDHandle_(static_cast<uint32_t>(event)) : 0;
      // Without a ring-0 handle the loop stops here, and controllers earlier in the list have
      // already been sent the event.
      if (ring0 == 0) return 0;
      protocol::writeU32(in, 0, ring0);
      request(h, TouchFunction::kSetManualRightEvent, in, {});
    }
  }
  return 1;
}

int32_t LegacyLibrary::getParameterByte(int32_t handle, ParameterByte which) {
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  // Compared by its characters, not by address, so an equal parameter name from another
  // ParameterByte also gets the shorter wait.
  const bool rightClick = std::string_view(which.parameter) == kRightClickTime.parameter;
  // A failed exchange reads as 0, the same as a stored 0.
  return exchange.getByte(which, rightClick ? kRightClickWait : kParameterWait).value_or(0);
}

int32_t LegacyLibrary::setParameterByte(int32_t handle, ParameterByte which, int32_t value) {
  // Only two digits fit in the frame: a value that does not is refused, not cut.
  if (value < 0 || value > 255) return 0;
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  // A right-click time set through here waits 200 ms and finishes with "R"; setRightClickTime
  // waits 100 ms and finishes with "PL".
  return exchange.setByte(which, static_cast<uint8_t>(value), kParameterWait, frame("R")) ? 1 : 0;
}

uint8_t LegacyLibrary::getTouchSensitivity(int32_t handle) {
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  const auto digits = exchange.readSensitivity();
  // Failure is 255 here, not the 0 that getParameterByte gives.
  return digits ? parameterByte(kTouchSensitivity, *digits) : uint8_t{255};
}

int32_t LegacyLibrary::setTouchSensitivity(int32_t handle, uint8_t level) {
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  return exchange.setTouchSensitivity(level) ? 1 : 0;
}

int32_t LegacyLibrary::getRightClickTime(int32_t handle) {
  return getParameterByte(handle, kRightClickTime) * kRightClickUnitMs;
}

int32_t LegacyLibrary::setRightClickTime(int32_t handle, int32_t milliseconds) {
  // No 400 to 1272 range here; a time whose units do not fit the byte is refused, not cut.
  if (milliseconds < 0 || milliseconds > kMaxLegacyRightClickMs) return 0;
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  // Rounds down to whole units. The largest accepted time, 255 units plus one millisecond less
  // than a unit, still divides to 255, so the cast loses nothing.
  const auto units = static_cast<uint8_t>(milliseconds / kRightClickUnitMs);
  return exchange.setByte(kRightClickTime, units, kRightClickWait, frame("PL")) ? 1 : 0;
}

int32_t LegacyLibrary::setCalPoint(int32_t handle, uint8_t index, uint8_t count) {
  {
    // Held only for the two fields, not across the request. They stay changed even when the
    // request fails.
    MutexLock lock(calibrationMu_);
    calibration_.pointCount = count;
    calibration_.pointIndex = index;
  }
  // The count goes first, the reverse of the parameters: index 2 of 4 points is sent as 4, 2.
  const std::array<uint8_t, 2> args{count, index};
  return request(handle, TouchFunction::kSetCalPoint, args, {}).ok ? 1 : 0;
}

int32_t LegacyLibrary::storeCalibrationData(int32_t handle) {
  const auto frames = gridParameterFrames(calibrationState().grid);
  HandleChannel channel(*this, handle, clock_);
  LegacyExchange exchange(channel);
  return exchange.storeParameters(frames) ? 1 : 0;
}

int32_t LegacyLibrary::getCalibrationData(int32_t handle, int32_t* point) {
  if (!isUsb(handle)) return Library::getCalibrationData(handle, point);
  if (point == nullptr) return 0;
  std::array<uint8_t, kFlaggedPointSize> out;
  const auto answer = request(handle, TouchFunction::kGetCalibrationData, {}, out);
  // On failure the caller's point is left untouched.
  if (answer.returned != out.size() || out[0] != 1) return 0;
  point[0] = protocol::readI32(out, 1);
  point[1] = protocol::readI32(out, 5);
  return 1;
}

int32_t LegacyLibrary::saveCalibrationData(int32_t handle, const int32_t* record, uint8_t size) {
  if (record == nullptr || size < kCalibrationRecordSize) return 0;
  std::array<uint8_t, 12> args;
  // Pair i fills four bytes of args: for i = 1, record[2] and record[3] go to bytes 4 to 7. The 24
  // bytes of the record shrink to 12.
  for (size_t i = 0; i < 3; ++i) protocol::writeU32(args, 4 * i, packedPoint(record[2 * i], record[2 * i + 1]));
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kSaveCalibrationData, args, out);
  return answer.returned == 1 && out[0] == 1 ? 1 : 0;
}

int32_t LegacyLibrary::getBasePoint(int32_t handle, int32_t* pair, uint8_t size) {
  if (pair == nullptr || size < kBasePointSize) return 0;
  // USB: a flag byte before the pair.
  const size_t skip = isUsb(handle) ? 1 : 0;
  std::array<uint8_t, kFlaggedPointSize> out;
  const auto answer =
      request(handle, TouchFunction::kGetBasePoint, {}, std::span<uint8_t>(out.data(), kBasePointSize + skip));
  // Exactly 8 bytes are expected, or 9 from USB. Unlike getCalibrationData, a failure here zeroes
  // the caller's pair.
  if (answer.returned != kBasePointSize + skip) {
    pair[0] = pair[1] = 0;
    return 0;
  }
  // x starts at byte 0 and y at 4, or at 1 and 5 behind the USB flag.
  pair[0] = protocol::readI32(out, skip);
  pair[1] = protocol::readI32(out, skip + 4);
  return 1;
}

// Judged by the length of the answer alone; its value is ignored.
bool LegacyLibrary::basePointTaken(uint32_t returned, uint8_t) { return returned == 1; }

uint8_t LegacyLibrary::getExistDisplays() {
  const auto list = refreshDisplayList();
  return list ? list->count() : 0;
}

uint8_t LegacyLibrary::currentProtocolMode(int32_t handle) {
  if (isUsb(handle)) return 0;
  std::array<uint8_t, 1> out;
  return request(handle, TouchFunction::kGetProtocolMode, {}, out).returned == 1 ? out[0] : 0;
}

int32_t LegacyLibrary::setMouseMode(int32_t handle, uint8_t mode) {
  // Sends the driver request alone, without the controller command that setReportMode has
  // acknowledged first.
  return setting(handle, TouchFunction::kSetReportMode, mode);
}

int32_t LegacyLibrary::releaseAllIrps(int32_t handle) {
  {
    // The scope ends this lock before isUsb, which takes mu_ itself.
    MutexLock lock(mu_);
    if (!usb_) return 0;
  }
  if (isUsb(handle)) usbRequest(handle, hid::kReleaseAllRequests, {}, {});
  return 1;
}

int32_t LegacyLibrary::setUsbEvent(UsbEvent which, int32_t handle, int32_t event) {
  if (!isUsb(handle)) return 0;
  const uint8_t function = which == UsbEvent::Down ? uint8_t{TouchFunction::kSetDownEvent}
                           : which == UsbEvent::Up ? uint8_t{TouchFunction::kSetUpEvent}
                                                   : hid::kSetWakeupEvent;
  std::array<uint8_t, 4> in;
  protocol::writeU32(in, 0, static_cast<uint32_t>(event));
  std::array<uint8_t, 1> out;
  // The event travels twice, as a number in the four input bytes and as a descriptor beside them.
  const int fd = event;
  usbRequest(handle, function, in, out, std::span<const int>(&fd, 1));
  return 1;
}

}  // namespace tpx::api::legacy
