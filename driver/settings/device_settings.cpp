#include "device_settings.h"

#include <string>

namespace tpx::driver {
namespace {

using reg::Access;
using reg::Key;
using reg::Result;

std::string deviceKeyPath(uint8_t n) {
  return std::string(kTpxRootKey) + "\\RS232\\Device" + std::to_string(n);
}

// A value that cannot be read reads as 0, which the checks then treat like a stored 0.
uint32_t readOrZero(const Key& key, const char* name) {
  uint32_t v = 0;
  return key.queryDword(name, v) == Result::Success ? v : 0;
}

// Reads a value; when it lies outside [lo, hi], or is missing from the key, the fallback
// is written back and used.
uint32_t checked(const Key& key, const char* name, uint32_t lo, uint32_t hi, uint32_t fallback) {
  uint32_t v = 0;
  const Result r = key.queryDword(name, v);
  if (r != Result::Success) v = 0;
  if (r != Result::FileNotFound && v >= lo && v <= hi) return v;
  key.setDword(name, fallback);
  return fallback;
}

int32_t reading(const Key& key, const char* name, int32_t fallback) {
  return static_cast<int32_t>(checked(key, name, 1, 4095, static_cast<uint32_t>(fallback)));
}

}  // namespace

Result DeviceSettingsStore::openDeviceKey(uint8_t n, Key& key) {
  reg::KeyPath path;
  if (!reg::parseKeyPath(deviceKeyPath(n), path)) return Result::InvalidParameter;
  return Key::open(registry_, path, Access::All, key);
}

LoadedSettings DeviceSettingsStore::load(uint8_t n, uint32_t comPort) {
  LoadedSettings s;
  const Calibration defaults;
  reg::KeyPath rootPath;
  reg::parseKeyPath(kTpxRootKey, rootPath);

  // Step 1 and 2: the keys, and the sixteen defaults in a device key made just now.
  Key root, device;
  bool created = false;
  if (Key::create(registry_, rootPath, Access::All, root) == Result::Success &&
      root.createSubkey("RS232\\Device" + std::to_string(n), Access::All, device, &created) ==
          Result::Success &&
      created) {
    const std::pair<const char*, uint32_t> initial[] = {
        {"Rotation", 0},      {"DisableReport", 0}, {"BPX", 3968},   {"BPY", 128},
        {"CP1X", 128},        {"CP1Y", 128},        {"CP2X", 3968},  {"CP2Y", 3968},
        {"CP3X", 3968},       {"CP3Y", 128},        {"COMPORT", comPort},
        {"BAUDRATE", kDefaultBaudRate},             {"ReportMode", 2}, {"DownSound", 1},
        {"UpSound", 1},       {"RightStatus", 0}};
    for (const auto& [name, value] : initial) device.setDword(name, value);
  }

  // Step 3: each value read, checked, and repaired in the store before the next.
  s.rotation = static_cast<uint8_t>(checked(device, "Rotation", 0, 3, 0));
  s.reportingDisabled = checked(device, "DisableReport", 0, 2, 0) == 2;
  device.setDword("BAUDRATE", kDefaultBaudRate);
  s.baudRate = kDefaultBaudRate;
  s.reportMode = static_cast<uint8_t>(checked(device, "ReportMode", 1, 3, 2));
  s.downSound = checked(device, "DownSound", 0, 1, 1) == 1;
  s.upSound = checked(device, "UpSound", 0, 1, 1) == 1;
  s.rightClickEnabled = checked(device, "RightStatus", 0, 1, 1) == 1;
  Calibration& c = s.calibration;
  c.bpx = reading(device, "BPX", defaults.bpx);
  c.bpy = reading(device, "BPY", defaults.bpy);
  c.cp1x = reading(device, "CP1X", defaults.cp1x);
  c.cp1y = reading(device, "CP1Y", defaults.cp1y);
  c.cp2x = reading(device, "CP2X", defaults.cp2x);
  c.cp2y = reading(device, "CP2Y", defaults.cp2y);
  c.cp3x = reading(device, "CP3X", defaults.cp3x);
  c.cp3y = reading(device, "CP3Y", defaults.cp3y);

  // Step 4: readings on one line are replaced in memory; the store keeps them.
  if (isDegenerate(c)) {
    c = defaults;
    s.calibrationReplaced = true;
  }

  // Step 5.
  device.setDword("COMPORT", comPort);
  root.setDword("RS232_DEVICE" + std::to_string(n), 1);
  return s;
}

uint32_t DeviceSettingsStore::readComPort(uint8_t n) {
  Key key;
  reg::KeyPath path;
  if (!reg::parseKeyPath(deviceKeyPath(n), path) || Key::open(registry_, path, Access::Read, key) != Result::Success)
    return 0;
  return readOrZero(key, "COMPORT");
}

Result DeviceSettingsStore::writeValues(uint8_t n,
                                        std::initializer_list<std::pair<const char*, uint32_t>> values) {
  Key key;
  Result r = openDeviceKey(n, key);
  if (r != Result::Success) return r;
  for (const auto& [name, value] : values) r = key.setDword(name, value);
  return r;
}

Result DeviceSettingsStore::writeRotation(uint8_t n, uint8_t rotation) { return writeValues(n, {{"Rotation", rotation}}); }

Result DeviceSettingsStore::writeDisableReport(uint8_t n, uint32_t value) {
  return writeValues(n, {{"DisableReport", value}});
}

Result DeviceSettingsStore::writeUpSound(uint8_t n, bool on) { return writeValues(n, {{"UpSound", on ? 1u : 0u}}); }

Result DeviceSettingsStore::writeDownSound(uint8_t n, bool on) { return writeValues(n, {{"DownSound", on ? 1u : 0u}}); }

Result DeviceSettingsStore::writeReportMode(uint8_t n, uint8_t mode) { return writeValues(n, {{"ReportMode", mode}}); }

Result DeviceSettingsStore::writeRightStatus(uint8_t n, bool on) {
  return writeValues(n, {{"RightStatus", on ? 1u : 0u}});
}

Result DeviceSettingsStore::writeCalibrationReadings(uint8_t n, const Calibration& c) {
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  return writeValues(n, {{"CP1X", u(c.cp1x)}, {"CP1Y", u(c.cp1y)}, {"CP2X", u(c.cp2x)},
                         {"CP2Y", u(c.cp2y)}, {"CP3X", u(c.cp3x)}, {"CP3Y", u(c.cp3y)}});
}

Result DeviceSettingsStore::writeBasePoint(uint8_t n, int32_t bpx, int32_t bpy) {
  return writeValues(n, {{"BPX", static_cast<uint32_t>(bpx)}, {"BPY", static_cast<uint32_t>(bpy)}});
}

}  // namespace tpx::driver
