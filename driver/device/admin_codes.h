// The requests of the driver model that the admin socket carries. (The control codes of
// the serial control device are in tpx/protocol/control_codes.h.)
#pragma once

#include <cstdint>

namespace tpx::driver {

// Admin socket: code = (major << 8) | minor.
inline constexpr uint8_t kMajorPower = 0x16;
inline constexpr uint8_t kMajorSystemControl = 0x17;
inline constexpr uint8_t kMajorPnp = 0x1B;
constexpr uint32_t adminCode(uint8_t major, uint8_t minor) { return static_cast<uint32_t>(major) << 8 | minor; }

enum PnpMinor : uint8_t {
  kStartDevice = 0x00,
  kQueryRemoveDevice = 0x01,
  kRemoveDevice = 0x02,
  kCancelRemoveDevice = 0x03,
  kStopDevice = 0x04,
  kQueryStopDevice = 0x05,
  kCancelStopDevice = 0x06,
  kQueryCapabilities = 0x09,
  kQueryPnpDeviceState = 0x14,
  kSurpriseRemoval = 0x17,
};

enum PowerMinor : uint8_t { kWaitWake = 0x00, kPowerSequence = 0x01, kSetPower = 0x02, kQueryPower = 0x03 };

enum WmiMinor : uint8_t {
  kQueryAllData = 0x00,
  kQuerySingleInstance = 0x01,
  kChangeSingleInstance = 0x02,
  kChangeSingleItem = 0x03,
  kEnableEvents = 0x04,
  kDisableEvents = 0x05,
  kEnableCollection = 0x06,
  kDisableCollection = 0x07,
  kRegInfo = 0x08,
  kExecuteMethod = 0x09,
};

}  // namespace tpx::driver
