/*
 * Finds a controller's 1-based index by name and turns a library display number into a 1-based
 * display index.
 */
#include "run_common.h"

namespace tpx::tools {

std::optional<uint8_t> findController(TouchLibrary& lib, const std::string& name, uint8_t bufferSize) {
  const uint8_t count = lib.existControllers();
  for (uint8_t n = 1; n <= count && n != 0; ++n)
    if (lib.controllerName(n, bufferSize) == name) return n;
  return std::nullopt;
}

std::optional<uint8_t> calibrationDisplay(TouchLibrary& lib, int32_t handle) {
  // The failure number 254 becomes 255 here. Number 2 gives index 3, which falls back to 1 when
  // only two displays exist.
  const auto index = static_cast<uint8_t>(lib.displayNumber(handle) + 1);
  if (index == kNoDisplayNumber + 1) return std::nullopt;
  return lib.existDisplays() < index ? uint8_t{1} : index;
}

}  // namespace tpx::tools
