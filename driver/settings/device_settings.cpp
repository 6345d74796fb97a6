#include "device_settings.h"

#include <string>

#include "tpx/protocol/registry_paths.h"

namespace tpx::driver {
namespace {

using reg::Access;
using reg::Key;
using reg::Result;

constexpr bool rowsInOrder() {
  for (size_t i = 0; i < kDeviceValueCount; ++i) {
    if (static_cast<size_t>(kDeviceValues[i].id) != i) return false;
    size_t places = 0;  // each place of the creation order is taken once
    for (const auto& v : kDeviceValues) places += v.createdAt == i;
    if (places != 1) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "kDeviceValues: one row per DeviceValue in its order, creation places 0 to 15 once each");

// A value that cannot be read reads as 0, which the checks then treat like a stored 0.
uint32_t readOrZero(const Key& key, const char* name) {
  uint32_t v = 0;
  return key.queryDword(name, v) == Result::Success ? v : 0;
}

// The writes of one load; the first failure is kept so that the load can say why.
struct LoadWrites {
  Result firstFailure = Result::Success;
  void note(Result r) {
    if (firstFailure == Result::Success) firstFailure = r;
  }
  void set(const Key& key, std::string_view name, uint32_t value) { note(key.setDword(name, value)); }
};

// Reads a value; when it lies outside its range, or is missing from the key, the repair
// value is written back and used.
uint32_t checked(const Key& key, const DeviceValueRow& value, LoadWrites& writes) {
  uint32_t v = 0;
  const Result r = key.queryDword(value.name, v);
  if (r != Result::Success) v = 0;
  if (r != Result::FileNotFound && v >= value.min && v <= value.max) return v;
  writes.set(key, value.name, value.repair);
  return value.repair;
}

}  // namespace

Result DeviceSettingsStore::openDeviceKey(uint8_t n, Key& key, Access access) {
  reg::KeyPath path;
  if (!reg::parseKeyPath(protocol::deviceKey(n, keys_), path)) return Result::InvalidParameter;
  return Key::open(registry_, path, access, key);
}

LoadedSettings DeviceSettingsStore::load(uint8_t n, uint32_t comPort) {
  reg::KeyPath rootPath;
  reg::parseKeyPath(protocol::kTpxRootKey, rootPath);

  // The keys, and every value in a device key made just now, in creation order.
  Key root, device;
  bool created = false;
  LoadWrites writes;
  Result opened = Key::create(registry_, rootPath, Access::All, root);
  if (opened == Result::Success)
    opened = root.createSubkey(protocol::deviceSubkey(n, keys_), Access::All, device, &created);
  if (created) {
    for (uint8_t place = 0; place < kDeviceValueCount; ++place)
      for (const auto& v : kDeviceValues)
        if (v.createdAt == place) writes.set(device, v.name, v.onLoad == OnLoad::SlotPort ? comPort : v.created);
  }
  if (opened != Result::Success) {
    // A store that cannot be written (read-only, say) is read all the same: the slot
    // takes its stored values, and repairs are used without being saved.
    writes.note(opened);
    Key::open(registry_, rootPath, Access::Read, root);
    openDeviceKey(n, device, Access::Read);
  }

  // Each value read, checked, and repaired in the store before the next.
  std::array<uint32_t, kDeviceValueCount> loaded{};
  for (const auto& v : kDeviceValues) {
    uint32_t& out = loaded[static_cast<size_t>(v.id)];
    switch (v.onLoad) {
      case OnLoad::Check: out = checked(device, v, writes); break;
      case OnLoad::Rewrite:
        writes.set(device, v.name, v.repair);
        out = v.repair;
        break;
      case OnLoad::SlotPort: break;
    }
  }
  const auto at = [&](DeviceValue id) { return loaded[static_cast<size_t>(id)]; };
  const auto reading = [&](DeviceValue id) { return static_cast<int32_t>(at(id)); };

  LoadedSettings s;
  s.rotation = static_cast<uint8_t>(at(DeviceValue::Rotation));
  s.reportingDisabled = at(DeviceValue::DisableReport) == 2;
  s.baudRate = at(DeviceValue::BaudRate);
  s.reportMode = static_cast<uint8_t>(at(DeviceValue::ReportMode));
  s.downSound = at(DeviceValue::DownSound) == 1;
  s.upSound = at(DeviceValue::UpSound) == 1;
  s.rightClickEnabled = at(DeviceValue::RightStatus) == 1;
  Calibration& c = s.calibration;
  c.bpx = reading(DeviceValue::Bpx);
  c.bpy = reading(DeviceValue::Bpy);
  c.cp1x = reading(DeviceValue::Cp1x);
  c.cp1y = reading(DeviceValue::Cp1y);
  c.cp2x = reading(DeviceValue::Cp2x);
  c.cp2y = reading(DeviceValue::Cp2y);
  c.cp3x = reading(DeviceValue::Cp3x);
  c.cp3y = reading(DeviceValue::Cp3y);

  // Readings on one line are replaced in memory; the store keeps them.
  if (isDegenerate(c)) {
    c = Calibration{};
    s.calibrationReplaced = true;
  }

  // The slot's port, and its entry in the controller list.
  for (const auto& v : kDeviceValues)
    if (v.onLoad == OnLoad::SlotPort) writes.set(device, v.name, comPort);
  writes.set(root, protocol::controllerListValue(n, keys_), 1);
  if (writes.firstFailure != Result::Success && warn_)
    warn_("slot " + std::to_string(n) + ": the settings store could not be written (" +
          reg::describe(writes.firstFailure) + "); the slot uses the values it read, and their repairs were not saved");
  return s;
}

Result DeviceSettingsStore::removeFromControllerList(uint8_t n) {
  reg::KeyPath path;
  Key root;
  reg::parseKeyPath(protocol::kTpxRootKey, path);
  const Result r = Key::open(registry_, path, Access::All, root);
  return r == Result::Success ? root.deleteValue(protocol::controllerListValue(n, keys_)) : r;
}

uint32_t DeviceSettingsStore::readComPort(uint8_t n) {
  Key key;
  reg::KeyPath path;
  if (!reg::parseKeyPath(protocol::deviceKey(n, keys_), path) ||
      Key::open(registry_, path, Access::Read, key) != Result::Success)
    return 0;
  return readOrZero(key, valueRow(DeviceValue::ComPort).name);
}

Result DeviceSettingsStore::writeValues(uint8_t n, std::initializer_list<std::pair<DeviceValue, uint32_t>> values) {
  Key key;
  Result r = openDeviceKey(n, key);
  if (r != Result::Success) return r;
  for (const auto& [id, value] : values) r = key.setDword(valueRow(id).name, value);
  return r;
}

Result DeviceSettingsStore::writeRotation(uint8_t n, uint8_t rotation) {
  return writeValues(n, {{DeviceValue::Rotation, rotation}});
}

Result DeviceSettingsStore::writeDisableReport(uint8_t n, uint32_t value) {
  return writeValues(n, {{DeviceValue::DisableReport, value}});
}

Result DeviceSettingsStore::writeUpSound(uint8_t n, bool on) {
  return writeValues(n, {{DeviceValue::UpSound, on ? 1u : 0u}});
}

Result DeviceSettingsStore::writeDownSound(uint8_t n, bool on) {
  return writeValues(n, {{DeviceValue::DownSound, on ? 1u : 0u}});
}

Result DeviceSettingsStore::writeReportMode(uint8_t n, uint8_t mode) {
  return writeValues(n, {{DeviceValue::ReportMode, mode}});
}

Result DeviceSettingsStore::writeRightStatus(uint8_t n, bool on) {
  return writeValues(n, {{DeviceValue::RightStatus, on ? 1u : 0u}});
}

Result DeviceSettingsStore::writeCalibrationReadings(uint8_t n, const Calibration& c) {
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  return writeValues(n, {{DeviceValue::Cp1x, u(c.cp1x)},
                         {DeviceValue::Cp1y, u(c.cp1y)},
                         {DeviceValue::Cp2x, u(c.cp2x)},
                         {DeviceValue::Cp2y, u(c.cp2y)},
                         {DeviceValue::Cp3x, u(c.cp3x)},
                         {DeviceValue::Cp3y, u(c.cp3y)}});
}

Result DeviceSettingsStore::writeBasePoint(uint8_t n, int32_t bpx, int32_t bpy) {
  return writeValues(n,
                     {{DeviceValue::Bpx, static_cast<uint32_t>(bpx)}, {DeviceValue::Bpy, static_cast<uint32_t>(bpy)}});
}

}  // namespace tpx::driver
