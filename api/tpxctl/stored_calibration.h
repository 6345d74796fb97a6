// The calibration of a serial controller as its device key in the machine store holds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tpx::tpxctl {

struct StoredCalibration {
  int32_t bpx = 0, bpy = 0;
  std::array<int32_t, 6> cp{};  // CP1 x, CP1 y, CP2 x, CP2 y, CP3 x, CP3 y
  // The three points are the plain mapping of the base point, as a linearity run sets them.
  bool plain() const;
};

// For a controller named RS232_DEVICE<n>; nothing for another name or an unreadable key.
std::optional<StoredCalibration> storedCalibration(const std::string& controllerName);

}  // namespace tpx::tpxctl
