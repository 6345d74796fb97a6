// The control codes of the serial control device, and the requests of the driver model
// that the admin socket carries.
#pragma once

#include <cstdint>

namespace tpx::driver {

// Converts between function numbers and serial control codes, and names the numbers that both
// kinds of request carry. A serial code is 0x220000 plus four times the function number, so
// function 3 becomes 0x22000C and functionOf turns that back into 3. An admin code instead keeps
// its major in the high byte and its minor in the low byte.
constexpr uint32_t touchCode(uint32_t function) { return 0x220000u + 4u * function; }
// The division drops the remainder, so 0x22000C to 0x22000F all give 3. A code below 0x220000
// wraps round to a very large number, so check the range before using the result as an index.
constexpr uint32_t functionOf(uint32_t code) { return (code - 0x220000u) / 4u; }

enum TouchFunction : uint32_t {
  kSetRotation = 3, kDisableReport = 4, kSetDownEvent = 5, kSetUpEvent = 6, kGetRotation = 7,
  kEnableUpSound = 8, kEnableDownSound = 9, kGetReportStatus = 10, kChangeComPort = 11,
  kCloseComPort = 12, kWriteBuffer = 13, kReadBuffer = 14, kReadLength = 15, kFlushReadBuffer = 16,
  kSetReportMode = 17, kGetCalPoint = 18, kSetCalPoint = 19, kIsPenUp = 20, kReopenComPort = 21,
  kReserved22 = 22, kGetSoundStatus = 23, kGetVersion = 24, kGetReportMode = 25, kReserved26 = 26,
  kEnableRightClick = 27, kGetRightClick = 28, kEnableDoubleClick = 29, kGetDoubleClick = 30,
  kGetComPort = 31, kGetProtocolMode = 32, kResetController = 33, kAskDisplay = 34,
  kQueryDisplay = 35, kSetDisplayArea = 36, kSetCalibrationPoint = 37, kGetCalibrationData = 38,
  kSaveCalibrationData = 39, kSetManualRightClick = 40, kSetManualRightEvent = 41,
  kSetBasePoint = 42, kGetBasePoint = 43,
};

// The five codes that act on the whole touch device and carry no device number.
constexpr bool isDeviceWide(uint32_t function) {
  // Functions 37 to 39 lie between these values but are not among them, so a range test would be
  // wrong.
  return function == kAskDisplay || function == kQueryDisplay || function == kSetDisplayArea ||
         function == kSetManualRightClick || function == kSetManualRightEvent;
}

// Admin socket: code = (major << 8) | minor.
inline constexpr uint8_t kMajorPower = 0x16;
inline constexpr uint8_t kMajorSystemControl = 0x17;
inline constexpr uint8_t kMajorPnp = 0x1B;
constexpr uint32_t adminCode(uint8_t major, uint8_t minor) { return static_cast<uint32_t>(major) << 8 | minor; }

enum PnpMinor : uint8_t {
  kStartDevice = 0x00, kQueryRemoveDevice = 0x01, kRemoveDevice = 0x02, kCancelRemoveDevice = 0x03,
  kStopDevice = 0x04, kQueryStopDevice = 0x05, kCancelStopDevice = 0x06, kQueryCapabilities = 0x09,
  kQueryPnpDeviceState = 0x14, kSurpriseRemoval = 0x17,
};

// Minor values repeat between the majors: 0x02 is kSetPower here but kRemoveDevice under
// kMajorPnp.
enum PowerMinor : uint8_t { kWaitWake = 0x00, kPowerSequence = 0x01, kSetPower = 0x02, kQueryPower = 0x03 };

enum WmiMinor : uint8_t {
  kQueryAllData = 0x00, kQuerySingleInstance = 0x01, kChangeSingleInstance = 0x02, kChangeSingleItem = 0x03,
  kEnableEvents = 0x04, kDisableEvents = 0x05, kEnableCollection = 0x06, kDisableCollection = 0x07,
  kRegInfo = 0x08, kExecuteMethod = 0x09,
};

}  // namespace tpx::driver
