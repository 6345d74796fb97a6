// The legacy build's controllers and handles, and its request rule: the USB device's
// handle goes to the HID control request, any other handle to the virtual device.
#include "legacy_library.h"

#include <algorithm>
#include <cstring>

#include "hid_control.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::api::legacy {
namespace {

constexpr size_t kListCapacity = ControllerList::kCapacity;
constexpr size_t kNameRoom = ControllerList::kNameRoom;

bool startsWith(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

// The serial names of the controller list in the store, in enumeration order (8 at most).
std::vector<std::string> serialNames(bool& keyOpened) {
  std::vector<std::string> names;
  reg::Registry registry;
  reg::Key key;
  keyOpened = reg::openKey(registry, protocol::kTpxRootKey, reg::Access::Read, key) == reg::Result::Success;
  if (!keyOpened) return names;
  std::string name;
  reg::Value value;
  for (uint32_t index = 0; names.size() < kListCapacity; ++index) {
    const auto r = key.enumValue(index, name, value, kNameRoom, kNameRoom);
    if (r == reg::Result::MoreData) continue;  // a name too long for the list: skipped
    if (r != reg::Result::Success) break;
    if (!startsWith(name, kSerialPrefix)) continue;  // USB_DEVICE<n> values among them
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::any_of(name.begin(), name.end(), control)) continue;
    names.push_back(name);
  }
  return names;
}

}  // namespace

LegacyLibrary::LegacyLibrary(Clock& clock, DesktopSettings& desktop, HidAccess& hid, OpenVxDHandleProc openVxDHandle,
                             HidIdentifierList ids)
    : Library(clock, desktop), hid_(hid), openVxDHandle_(openVxDHandle), ids_(std::move(ids)) {}

void LegacyLibrary::rebuildHidTable() {
  // Enumerating and opening wait on the system: done without the lock, then put in place.
  std::vector<HidEntry> table;
  if (const auto found = hid_.enumerate()) {
    for (const auto& iface : *found) {
      HidEntry entry{iface.path, iface.vendorId, iface.productId, nullptr, kNoHandle};
      entry.device = hid_.open(iface.path);
      table.push_back(std::move(entry));
    }
  }
  MutexLock lock(mu_);
  usb_.reset();
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i].device) continue;
    table[i].handle = newHandle();
    if (!usb_ && matchesAny(ids_, table[i].vendorId, table[i].productId)) usb_ = i;
  }
  hidTable_ = std::move(table);
}

uint8_t LegacyLibrary::getExistControllers() {
  {
    // The earlier table goes: its devices close, and an open USB entry shows no handle.
    MutexLock lock(mu_);
    hidTable_.clear();
    usb_.reset();
    for (auto& entry : entries_)
      if (startsWith(entry.name, kUsbPrefix)) entry.handle = kNoHandle;
  }
  bool keyOpened = false;
  const auto names = serialNames(keyOpened);
  if (!keyOpened) {
    MutexLock lock(mu_);
    entries_.clear();
    return 0;
  }
  if (names.size() < kListCapacity) rebuildHidTable();
  MutexLock lock(mu_);
  std::vector<Entry> list;
  for (const auto& name : names) {
    // A serial entry keeps its open handle and count.
    const auto kept = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    list.push_back(kept != entries_.end() ? *kept : Entry{name});
  }
  // The USB entry shows no handle until it is opened again.
  if (usb_) list.push_back(Entry{std::string(kUsbPrefix) + "0"});
  entries_ = std::move(list);
  return static_cast<uint8_t>(entries_.size());
}

int32_t LegacyLibrary::getControllerName(uint8_t index, char* buffer, uint8_t size) {
  if (index == 0 || buffer == nullptr) return 0;
  MutexLock lock(mu_);
  if (index > entries_.size()) return 0;
  const std::string& name = entries_[index - 1u].name;
  if (name.size() + 1 > size) return 0;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

int32_t LegacyLibrary::openController(const char* name) {
  if (name == nullptr) return kNoHandle;
  {
    MutexLock lock(mu_);
    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (entry == entries_.end()) return kNoHandle;
    if (entry->handle != kNoHandle) {
      ++entry->opens;
      return entry->handle;
    }
    if (startsWith(entry->name, kUsbPrefix)) {
      entry->handle = usb_ ? hidTable_[*usb_].handle : kNoHandle;
      entry->opens = entry->handle == kNoHandle ? 0 : 1;
      return entry->handle;
    }
    if (!startsWith(entry->name, kSerialPrefix)) return kNoHandle;
  }
  // The virtual device is opened without the lock: connecting may wait.
  auto client = std::make_shared<ControlClient>();
  client->setHasDeviceByte(false);
  const bool opened = client->open(protocol::kLegacySerialDevice) == status::kSuccess;
  MutexLock lock(mu_);
  const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
  if (entry == entries_.end()) return kNoHandle;  // the list changed meanwhile
  if (entry->handle != kNoHandle) {
    // Another thread opened the entry meanwhile: this open counts on its handle.
    ++entry->opens;
    return entry->handle;
  }
  if (!opened) {
    entry->opens = 0;
    return kNoHandle;
  }
  const int32_t handle = newHandle();
  vxd_[handle] = std::move(client);
  entry->handle = handle;
  entry->opens = 1;
  serialHandle_ = handle;
  return handle;
}

int32_t LegacyLibrary::closeController(int32_t handle) {
  // No handle closes nothing (entries never opened hold none).
  if (handle == kNoHandle) return 0;
  MutexLock lock(mu_);
  bool matched = false;
  for (auto& entry : entries_) {
    if (entry.handle != handle) continue;
    matched = true;
    --entry.opens;
    if (entry.opens > 0) continue;
    // The HID device table owns the USB device's handle.
    if (!(usb_ && hidTable_[*usb_].handle == handle)) vxd_.erase(handle);
    entry.handle = kNoHandle;
  }
  return matched ? 1 : 0;
}

bool LegacyLibrary::isUsb(int32_t handle) { return usbDevice(handle) != nullptr; }

bool LegacyLibrary::isControllerHandle(int32_t handle) {
  if (isUsb(handle)) return true;
  MutexLock lock(mu_);
  return vxd_.count(handle) != 0;
}

bool LegacyLibrary::isSerialDevice(int32_t handle) {
  MutexLock lock(mu_);
  return handle != kNoHandle && handle == serialHandle_;
}

std::shared_ptr<HidDevice> LegacyLibrary::usbDevice(int32_t handle) {
  MutexLock lock(mu_);
  if (!usb_ || hidTable_[*usb_].handle != handle) return nullptr;
  return hidTable_[*usb_].device;
}

Library::Answer LegacyLibrary::usbRequest(int32_t handle, uint8_t function, std::span<const uint8_t> args,
                                          std::span<uint8_t> out, std::span<const int> eventFds) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  const auto device = usbDevice(handle);
  if (!device) return {};
  const auto count = hidControlRequest(*device, clock_, function, args, out, eventFds);
  if (!count) return {};
  return {true, *count};
}

Library::Answer LegacyLibrary::request(int32_t handle, Function function, std::span<const uint8_t> args,
                                       std::span<uint8_t> out) {
  if (isUsb(handle)) return usbRequest(handle, static_cast<uint8_t>(function), args, out);
  std::fill(out.begin(), out.end(), uint8_t{0});
  std::shared_ptr<ControlClient> client;
  {
    MutexLock lock(mu_);
    const auto it = vxd_.find(handle);
    if (it == vxd_.end()) return {};
    client = it->second;
  }
  Answer answer;
  answer.ok = client->ioControl(protocol::touchCode(function), args, out, answer.returned);
  if (!answer.ok) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    answer.returned = 0;
  }
  return answer;
}

}  // namespace tpx::api::legacy
