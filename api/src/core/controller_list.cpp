#include "controller_list.h"

#include <algorithm>

namespace tpx::api {

std::optional<Target> targetOf(int32_t handle) {
  if (handle >= 100 && handle <= 107) return Target{DeviceKind::Serial, static_cast<uint8_t>(handle - 100)};
  if (handle >= 200 && handle <= 203) return Target{DeviceKind::Usb, static_cast<uint8_t>(handle - 200)};
  return std::nullopt;
}

std::optional<DeviceKind> kindOfName(std::string_view name) {
  if (name.starts_with(kSerialPrefix)) return DeviceKind::Serial;
  if (name.starts_with(kUsbPrefix)) return DeviceKind::Usb;
  return std::nullopt;
}

int32_t handleOfName(std::string_view name) {
  const auto kind = kindOfName(name);
  if (!kind) return kNoHandle;
  const auto prefix = *kind == DeviceKind::Serial ? kSerialPrefix : kUsbPrefix;
  // A listed name has at most 19 characters, so the digits stay far below the int32 range;
  // the cap keeps any longer text from overflowing all the same.
  int64_t n = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1'000'000'000) return kNoHandle;
  }
  return static_cast<int32_t>((*kind == DeviceKind::Serial ? 100 : 200) + n);
}

void ControllerList::clear() {
  for (auto& e : entries_) e.clear();
  count_ = 0;
}

void ControllerList::offer(std::string_view valueName) {
  if (!kindOfName(valueName) || valueName.size() >= kNameRoom) return;
  // A name with a control character is no controller's, and could drive the terminal of
  // whoever lists the controllers.
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::any_of(valueName.begin(), valueName.end(), control)) return;
  if (count_ < kCapacity) entries_[count_++] = std::string(valueName);
}

std::optional<std::string> ControllerList::find(std::string_view name) const {
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i] == name) return entries_[i];
  return std::nullopt;
}

}  // namespace tpx::api
