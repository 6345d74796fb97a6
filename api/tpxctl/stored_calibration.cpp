/*
 * Takes the device number from a serial controller's name and reads the base point and three
 * calibration points from that device's registry key. The result is all or nothing: a bad name or
 * one unreadable value gives nullopt, so callers do not see a half-filled calibration.
 */
#include "stored_calibration.h"

#include <charconv>

#include "calibration_grid.h"
#include "device_settings.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::tpxctl {

bool StoredCalibration::plain() const { return cp == api::plainCalibration(bpx, bpy); }

std::optional<StoredCalibration> storedCalibration(const std::string& controllerName) {
  const std::string prefix = protocol::kSerialControllerPrefix;
  if (controllerName.rfind(prefix, 0) != 0) return std::nullopt;
  unsigned n = 0;
  const char* first = controllerName.data() + prefix.size();
  const char* last = controllerName.data() + controllerName.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  // The number must fill the rest of the name: "RS232_DEVICE5" gives 5, while a missing number,
  // trailing text or an overflow is refused.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;

  reg::Registry registry;
  const std::string key = protocol::deviceKey(n);
  auto read = [&](driver::DeviceValue v, int32_t& out) {
    uint32_t value = 0;
    if (reg::queryDword(registry, key, driver::valueRow(v).name, value) != reg::Result::Success) return false;
    // The store holds unsigned 32-bit values; the cast brings negative coordinates back.
    out = static_cast<int32_t>(value);
    return true;
  };
  using driver::DeviceValue;
  StoredCalibration s;
  const bool ok = read(DeviceValue::Bpx, s.bpx) && read(DeviceValue::Bpy, s.bpy) && read(DeviceValue::Cp1x, s.cp[0]) &&
                  read(DeviceValue::Cp1y, s.cp[1]) && read(DeviceValue::Cp2x, s.cp[2]) &&
                  read(DeviceValue::Cp2y, s.cp[3]) && read(DeviceValue::Cp3x, s.cp[4]) &&
                  read(DeviceValue::Cp3y, s.cp[5]);
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace tpx::tpxctl
