// The control codes of the touch devices: one row per function, read by the driver (which
// serves them), the platform's client (which attaches event fds), the API library (which
// sends them), the fuzzers and the docs. Header-only, no OS header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tpx::protocol {

// Device type 0x22, buffered, any access: code = 0x220000 + 4 * function.
inline constexpr uint32_t kTouchCodeBase = 0x220000u;
inline constexpr uint32_t kFirstFunction = 3, kLastFunction = 43;

constexpr uint32_t touchCode(uint32_t function) { return kTouchCodeBase + 4u * function; }

// The one way of taking a code apart: the function number of a touch-device code (device
// type 0x22, buffered, any access), or nothing for any other code.
constexpr std::optional<uint32_t> touchFunction(uint32_t code) {
  if ((code & 0xFFFFC003u) != kTouchCodeBase) return std::nullopt;
  return (code >> 2) & 0xFFFu;
}

// The names programs open the touch devices by: the serial driver's control device, the
// USB driver's, and the legacy platform's device for its one serial controller (whose
// inputs carry no device-number byte).
inline constexpr const char* kSerialControlDevice = "\\\\.\\TpxRs232D";
inline constexpr const char* kUsbControlDevice = "\\\\.\\TpxUsbMgr";
inline constexpr const char* kLegacySerialDevice = "\\\\.\\TPX232.VXD";

enum TouchFunction : uint32_t {
  kSetRotation = 3,
  kDisableReport = 4,
  kSetDownEvent = 5,
  kSetUpEvent = 6,
  kGetRotation = 7,
  kEnableUpSound = 8,
  kEnableDownSound = 9,
  kGetReportStatus = 10,
  kChangeComPort = 11,
  kCloseComPort = 12,
  kWriteBuffer = 13,
  kReadBuffer = 14,
  kReadLength = 15,
  kFlushReadBuffer = 16,
  kSetReportMode = 17,
  kGetCalPoint = 18,
  kSetCalPoint = 19,
  kIsPenUp = 20,
  kReopenComPort = 21,
  kReserved22 = 22,
  kGetSoundStatus = 23,
  kGetVersion = 24,
  kGetReportMode = 25,
  kReserved26 = 26,
  kEnableRightClick = 27,
  kGetRightClick = 28,
  kEnableDoubleClick = 29,
  kGetDoubleClick = 30,
  kGetComPort = 31,
  kGetProtocolMode = 32,
  kResetController = 33,
  kAskDisplay = 34,
  kQueryDisplay = 35,
  kSetDisplayArea = 36,
  kSetCalibrationPoint = 37,
  kGetCalibrationData = 38,
  kSaveCalibrationData = 39,
  kSetManualRightClick = 40,
  kSetManualRightEvent = 41,
  kSetBasePoint = 42,
  kGetBasePoint = 43,
};

inline constexpr uint8_t kNoEventField = 0xFF;

// What the serial control device requires of a request for one function. Lengths count
// bytes of the request's input and output buffers; a slot's inputs start with its device
// number, which minInput includes.
struct ControlCode {
  TouchFunction function;
  std::string_view name;  // IOCTL_TOUCH_...
  uint32_t minInput;      // shorter input: STATUS_BUFFER_TOO_SMALL (or invalid request, see deviceWide)
  uint32_t maxInput;      // longer input is refused too (0: no upper bound)
  uint32_t minOutput;     // shorter output buffer: STATUS_BUFFER_TOO_SMALL
  uint32_t maxOutput;     // 0: no upper bound
  bool deviceWide;        // acts on the whole touch device: no device-number byte
  uint8_t eventField;     // byte offset of a 4-byte event handle in the input, or kNoEventField
};

inline constexpr uint32_t kNoLimit = 0;

// Function 32 (protocol mode) is absent: the serial driver does not serve it.
inline constexpr std::array<ControlCode, 40> kControlCodes = {{
    {kSetRotation, "IOCTL_TOUCH_SET_ROTATION", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kDisableReport, "IOCTL_TOUCH_DISABLE_REPORT", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kSetDownEvent, "IOCTL_TOUCH_SET_DOWN_EVENT", 5, kNoLimit, 0, kNoLimit, false, 1},
    {kSetUpEvent, "IOCTL_TOUCH_SET_UP_EVENT", 5, kNoLimit, 0, kNoLimit, false, 1},
    {kGetRotation, "IOCTL_TOUCH_GET_ROTATION", 1, kNoLimit, 1, kNoLimit, false, kNoEventField},
    {kEnableUpSound, "IOCTL_TOUCH_ENABLE_UP_SOUND", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kEnableDownSound, "IOCTL_TOUCH_ENABLE_DOWN_SOUND", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetReportStatus, "IOCTL_TOUCH_GET_REPORT_STATUS", 1, kNoLimit, 1, kNoLimit, false, kNoEventField},
    {kChangeComPort, "IOCTL_TOUCH_CHANGE_COM_PORT", 9, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kCloseComPort, "IOCTL_TOUCH_CLOSE_COM_PORT", 1, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kWriteBuffer, "IOCTL_TOUCH_WRITE_BUFFER", 4, 11, 0, kNoLimit, false, kNoEventField},
    {kReadBuffer, "IOCTL_TOUCH_READ_BUFFER", 1, kNoLimit, 1, 512, false, kNoEventField},
    {kReadLength, "IOCTL_TOUCH_READ_LENGTH", 1, kNoLimit, 4, kNoLimit, false, kNoEventField},
    {kFlushReadBuffer, "IOCTL_TOUCH_FLUSH_READ_BUFFER", 1, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kSetReportMode, "IOCTL_TOUCH_SET_REPORT_MODE", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetCalPoint, "IOCTL_TOUCH_GET_CAL_POINT", 1, kNoLimit, 9, kNoLimit, false, kNoEventField},
    {kSetCalPoint, "IOCTL_TOUCH_SET_CAL_POINT", 3, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kIsPenUp, "IOCTL_TOUCH_IS_PEN_UP", 1, kNoLimit, 1, kNoLimit, false, kNoEventField},
    {kReopenComPort, "IOCTL_TOUCH_REOPEN_COM_PORT", 1, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kReserved22, "IOCTL_TOUCH_RESERVED_22", 3, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetSoundStatus, "IOCTL_TOUCH_GET_SOUND_STATUS", 1, kNoLimit, 2, kNoLimit, false, kNoEventField},
    {kGetVersion, "IOCTL_TOUCH_GET_VERSION", 1, kNoLimit, 2, kNoLimit, false, kNoEventField},
    {kGetReportMode, "IOCTL_TOUCH_GET_REPORT_MODE", 1, kNoLimit, 1, kNoLimit, false, kNoEventField},
    {kReserved26, "IOCTL_TOUCH_RESERVED_26", 5, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kEnableRightClick, "IOCTL_TOUCH_ENABLE_RIGHT_CLICK", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetRightClick, "IOCTL_TOUCH_GET_RIGHT_CLICK", 1, kNoLimit, 5, kNoLimit, false, kNoEventField},
    {kEnableDoubleClick, "IOCTL_TOUCH_ENABLE_DOUBLE_CLICK", 1, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetDoubleClick, "IOCTL_TOUCH_GET_DOUBLE_CLICK", 1, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetComPort, "IOCTL_TOUCH_GET_COM_PORT", 1, kNoLimit, 1, kNoLimit, false, kNoEventField},
    {kResetController, "IOCTL_TOUCH_RESET_CONTROLLER", 1, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kAskDisplay, "IOCTL_TOUCH_ASK_DISPLAY", 1, kNoLimit, 0, kNoLimit, true, kNoEventField},
    {kQueryDisplay, "IOCTL_TOUCH_QUERY_DISPLAY", 0, kNoLimit, 4, kNoLimit, true, kNoEventField},
    {kSetDisplayArea, "IOCTL_TOUCH_SET_DISPLAY_AREA", 17, kNoLimit, 0, kNoLimit, true, kNoEventField},
    {kSetCalibrationPoint, "IOCTL_TOUCH_SET_CALIBRATION_POINT", 2, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetCalibrationData, "IOCTL_TOUCH_GET_CALIBRATION_DATA", 1, kNoLimit, 8, kNoLimit, false, kNoEventField},
    {kSaveCalibrationData, "IOCTL_TOUCH_SAVE_CALIBRATION_DATA", 25, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kSetManualRightClick, "IOCTL_TOUCH_SET_MANUAL_RIGHT_CLICK", 1, kNoLimit, 0, kNoLimit, true, kNoEventField},
    {kSetManualRightEvent, "IOCTL_TOUCH_SET_MANUAL_RIGHT_EVENT", 4, kNoLimit, 0, kNoLimit, true, 0},
    {kSetBasePoint, "IOCTL_TOUCH_SET_BASE_POINT", 9, kNoLimit, 0, kNoLimit, false, kNoEventField},
    {kGetBasePoint, "IOCTL_TOUCH_GET_BASE_POINT", 1, kNoLimit, 8, kNoLimit, false, kNoEventField},
}};

// The row of a code, or nullptr for a code the serial control device does not serve.
constexpr const ControlCode* findControlCode(uint32_t code) {
  const auto fn = touchFunction(code);
  if (!fn) return nullptr;
  for (const ControlCode& c : kControlCodes)
    if (c.function == *fn) return &c;
  return nullptr;
}

constexpr bool isDeviceWide(uint32_t function) {
  for (const ControlCode& c : kControlCodes)
    if (c.function == function) return c.deviceWide;
  return false;
}

}  // namespace tpx::protocol
