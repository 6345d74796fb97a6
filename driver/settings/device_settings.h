// The settings of each device slot in the machine store: one table of the device key's
// values, loaded with defaults and repairs when the slot's port opens, written back by the
// control codes that change them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "coordinate_mapping.h"
#include "pointer_events.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::driver {

// The values of a device key, in the order a load reads them.
enum class DeviceValue : uint8_t {
  Rotation,
  DisableReport,
  BaudRate,
  ReportMode,
  DownSound,
  UpSound,
  RightStatus,
  Bpx,
  Bpy,
  Cp1x,
  Cp1y,
  Cp2x,
  Cp2y,
  Cp3x,
  Cp3y,
  ComPort,
};
inline constexpr size_t kDeviceValueCount = 16;

// What a load does with a stored value.
enum class OnLoad : uint8_t {
  Check,     // kept when within [min, max]; otherwise, or when missing, repair is written back and used
  Rewrite,   // repair is always written back and used
  SlotPort,  // not checked: the slot's port is written once the others are done
};

struct DeviceValueRow {
  DeviceValue id;
  const char* name;
  reg::ValueType type;
  OnLoad onLoad;
  uint32_t min, max;      // valid when loaded (COMPORT: when the device opens)
  uint32_t defaultValue;  // the setting a slot has before its first load
  uint32_t created;       // written into a device key made just now (SlotPort: the slot's port)
  uint32_t repair;        // written back and used when invalid or missing
  uint8_t createdAt;      // place among the writes that fill a new device key
};

// The default calibration, as the mapping defines it.
namespace cal {
inline constexpr Calibration kCal{};
inline constexpr uint32_t kBpx = static_cast<uint32_t>(kCal.bpx), kBpy = static_cast<uint32_t>(kCal.bpy);
inline constexpr uint32_t kCp1x = static_cast<uint32_t>(kCal.cp1x), kCp1y = static_cast<uint32_t>(kCal.cp1y);
inline constexpr uint32_t kCp2x = static_cast<uint32_t>(kCal.cp2x), kCp2y = static_cast<uint32_t>(kCal.cp2y);
inline constexpr uint32_t kCp3x = static_cast<uint32_t>(kCal.cp3x), kCp3y = static_cast<uint32_t>(kCal.cp3y);
}  // namespace cal

inline constexpr uint32_t kDefaultBaudRate = 9600;

// Note RightStatus: a new key starts with right click off, while a missing or invalid value
// in an existing key is repaired to on.
inline constexpr std::array<DeviceValueRow, kDeviceValueCount> kDeviceValues = {{
    // id                        name             type                   load              min, max     default,
    // created, repair; created at
    {DeviceValue::Rotation, "Rotation", reg::ValueType::Dword, OnLoad::Check, 0, 3, 0, 0, 0, 0},
    {DeviceValue::DisableReport, "DisableReport", reg::ValueType::Dword, OnLoad::Check, 0, 2, 0, 0, 0, 1},
    {DeviceValue::BaudRate, "BAUDRATE", reg::ValueType::Dword, OnLoad::Rewrite, 0, 0xFFFFFFFF, kDefaultBaudRate,
     kDefaultBaudRate, kDefaultBaudRate, 11},
    {DeviceValue::ReportMode, "ReportMode", reg::ValueType::Dword, OnLoad::Check, kDesktopMode, kButtonMode,
     kDrawingMode, kDrawingMode, kDrawingMode, 12},
    {DeviceValue::DownSound, "DownSound", reg::ValueType::Dword, OnLoad::Check, 0, 1, 1, 1, 1, 13},
    {DeviceValue::UpSound, "UpSound", reg::ValueType::Dword, OnLoad::Check, 0, 1, 1, 1, 1, 14},
    {DeviceValue::RightStatus, "RightStatus", reg::ValueType::Dword, OnLoad::Check, 0, 1, 0, 0, 1, 15},
    {DeviceValue::Bpx, "BPX", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kBpx, cal::kBpx, cal::kBpx, 2},
    {DeviceValue::Bpy, "BPY", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kBpy, cal::kBpy, cal::kBpy, 3},
    {DeviceValue::Cp1x, "CP1X", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kCp1x, cal::kCp1x, cal::kCp1x, 4},
    {DeviceValue::Cp1y, "CP1Y", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kCp1y, cal::kCp1y, cal::kCp1y, 5},
    {DeviceValue::Cp2x, "CP2X", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kCp2x, cal::kCp2x, cal::kCp2x, 6},
    {DeviceValue::Cp2y, "CP2Y", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kCp2y, cal::kCp2y, cal::kCp2y, 7},
    {DeviceValue::Cp3x, "CP3X", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kCp3x, cal::kCp3x, cal::kCp3x, 8},
    {DeviceValue::Cp3y, "CP3Y", reg::ValueType::Dword, OnLoad::Check, 1, 4095, cal::kCp3y, cal::kCp3y, cal::kCp3y, 9},
    {DeviceValue::ComPort, "COMPORT", reg::ValueType::Dword, OnLoad::SlotPort, 1, 15, 0, 0, 0, 10},
}};

constexpr const DeviceValueRow& valueRow(DeviceValue v) { return kDeviceValues[static_cast<size_t>(v)]; }

// What a slot takes from the store when it loads.
struct LoadedSettings {
  uint8_t rotation = static_cast<uint8_t>(valueRow(DeviceValue::Rotation).defaultValue);
  bool reportingDisabled = false;  // only a stored 2 keeps reporting off over a load
  uint32_t baudRate = valueRow(DeviceValue::BaudRate).defaultValue;
  uint8_t reportMode = static_cast<uint8_t>(valueRow(DeviceValue::ReportMode).defaultValue);
  bool downSound = valueRow(DeviceValue::DownSound).defaultValue == 1;
  bool upSound = valueRow(DeviceValue::UpSound).defaultValue == 1;
  bool rightClickEnabled = valueRow(DeviceValue::RightStatus).defaultValue == 1;
  Calibration calibration;
  bool calibrationReplaced = false;  // the stored readings lay on one line
};

class DeviceSettingsStore {
 public:
  // warn hears of a load whose writes the store refused. The slots' keys and names in the
  // controller list are those of the transport `keys`.
  explicit DeviceSettingsStore(reg::Registry& registry, std::function<void(const std::string&)> warn = {},
                               const protocol::TransportKeys& keys = protocol::kSerialKeys)
      : registry_(registry), warn_(std::move(warn)), keys_(keys) {}

  // Loads slot n whose port is comPort: creates its keys and defaults when missing,
  // repairs invalid values in the store, then writes COMPORT and the slot's entry of the
  // controller list. A store that cannot be written is read: the slot takes the values it
  // holds (repaired in memory only) and warn is told.
  LoadedSettings load(uint8_t deviceNumber, uint32_t comPort);

  // Takes slot n's entry out of the controller list (a USB controller that went away).
  reg::Result removeFromControllerList(uint8_t n);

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
  reg::Result openDeviceKey(uint8_t n, reg::Key& key, reg::Access access = reg::Access::All);
  // Writes the values in order to the existing device key; the last write's result.
  reg::Result writeValues(uint8_t n, std::initializer_list<std::pair<DeviceValue, uint32_t>> values);

  reg::Registry& registry_;
  std::function<void(const std::string&)> warn_;
  protocol::TransportKeys keys_;
};

}  // namespace tpx::driver
