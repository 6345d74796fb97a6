// The controllers a process knows: names found in the machine store, the handle each
// name opens, and the device kind and number a handle stands for. Pure logic.
#pragma once

#include "tpx/protocol/registry_paths.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tpx::api {

enum class DeviceKind : uint8_t { Serial, Usb };

inline constexpr std::string_view kSerialPrefix = protocol::kSerialControllerPrefix;
inline constexpr std::string_view kUsbPrefix = protocol::kUsbControllerPrefix;
inline constexpr int32_t kNoHandle = -1;

// What a controller handle selects: the control device of its kind and the device number
// that starts every request. Handles 100 to 107 are serial, 200 to 203 USB; nothing else.
struct Target {
  DeviceKind kind;
  uint8_t deviceNumber;
};
std::optional<Target> targetOf(int32_t handle);

// The kind a listed name belongs to (by its prefix, case-sensitive), if any.
std::optional<DeviceKind> kindOfName(std::string_view name);

// The handle a listed name opens: 100 or 200 plus the decimal number after the prefix
// (its leading digits; none count as 0). kNoHandle for a name of neither kind.
int32_t handleOfName(std::string_view name);

class ControllerList {
 public:
  static constexpr size_t kCapacity = 8;
  static constexpr size_t kNameRoom = 20;  // characters with the terminating zero

  void clear();
  // Offers one value name of the store, in enumeration order: names of either kind are
  // counted, and kept while there is room.
  void offer(std::string_view valueName);

  uint8_t count() const { return count_; }
  // Entry index (0-based); an empty name past the count.
  const std::string& entry(size_t index) const { return entries_[index]; }
  // The first listed entry equal to name (case-sensitive), if any.
  std::optional<std::string> find(std::string_view name) const;

 private:
  std::array<std::string, kCapacity> entries_;
  uint8_t count_ = 0;
};

}  // namespace tpx::api
