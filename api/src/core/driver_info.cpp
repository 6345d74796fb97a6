/*
 * Answers from the kind that targetOf finds for a handle, and builds or copies the related text
 * without touching a driver.
 */
#include "driver_info.h"

#include <cstring>

#include "controller_list.h"

namespace tpx::api {

int32_t driverInterfaceOf(int32_t handle) {
  const auto target = targetOf(handle);
  if (!target) return 0;
  return target->kind == DeviceKind::Serial ? 1 : 2;
}

std::optional<std::string> driverFileOf(std::string_view systemDir, int32_t handle) {
  const auto target = targetOf(handle);
  if (!target || systemDir.empty()) return std::nullopt;
  std::string path(systemDir);
  // back() needs a non-empty string, which the check above ensures; "/sys" and "/sys/" give the
  // same path.
  if (path.back() != '/') path += '/';
  return path + (target->kind == DeviceKind::Serial ? "drivers/TpxRs232" : "drivers/TPXUSB");
}

std::optional<std::string> comPortName(uint8_t port) {
  if (port == 0 || port == 255) return std::nullopt;
  return "COM" + std::to_string(port);
}

int32_t copyText(std::string_view text, char* buffer, size_t size) {
  // The extra one is the terminating zero: 19 characters need size 20.
  if (buffer == nullptr || text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return 1;
}

}  // namespace tpx::api
