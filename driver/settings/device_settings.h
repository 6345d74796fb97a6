// The settings of each device slot in the machine store: loaded with defaults and repairs
// when the slot's port opens, written back by the control codes that change them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "coordinate_mapping.h"
#include "tpx/platform/registry.h"

namespace tpx::driver {

inline constexpr const char* kTpxRootKey = "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Control\\Tpx";
inline constexpr uint32_t kDefaultBaudRate = 9600;

// What a slot takes from the store when it loads.
struct LoadedSettings {
  uint8_t rotation = 0;
  bool reportingDisabled = false;  // only a stored 2 keeps reporting off over a load
  uint32_t baudRate = kDefaultBaudRate;
  uint8_t reportMode = 2;
  bool downSound = true;
  bool upSound = true;
  bool rightClickEnabled = false;
  Calibration calibration;
  bool calibrationReplaced = false;  // the stored readings lay on one line
};

class DeviceSettingsStore {
 public:
  explicit DeviceSettingsStore(reg::Registry& registry) : registry_(registry) {}

  // Loads slot n whose port is comPort: creates its keys and defaults when missing,
  // repairs invalid values in the store, then writes COMPORT and RS232_DEVICE<n> = 1.
  LoadedSettings load(uint8_t deviceNumber, uint32_t comPort);

  // COMPORT of slot n as stored; 0 when it cannot be read.
  uint32_t readComPort(uint8_t deviceNumber);

  // The writes of the control codes: each stores the request's value unchecked in the
  // existing device key and returns the store's result.
  reg::Result writeRotation(uint8_t n, uint8_t rotation);
  reg::Result writeDisableReport(uint8_t n, uint32_t value);
  reg::Result writeUpSound(uint8_t n, bool on);
  reg::Result writeDownSound(uint8_t n, bool on);
  reg::Result writeReportMode(uint8_t n, uint8_t mode);
  reg::Result writeRightStatus(uint8_t n, bool on);
  reg::Result writeCalibrationReadings(uint8_t n, const Calibration& c);  // CP1X to CP3Y
  reg::Result writeBasePoint(uint8_t n, int32_t bpx, int32_t bpy);

 private:
  reg::Result openDeviceKey(uint8_t n, reg::Key& key);
  // Writes the values in order to the existing device key; the last write's result.
  reg::Result writeValues(uint8_t n, std::initializer_list<std::pair<const char*, uint32_t>> values);

  reg::Registry& registry_;
};

}  // namespace tpx::driver
