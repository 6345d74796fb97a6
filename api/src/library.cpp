// The library's per-process state: the controller list and the shared control devices.
#include "library.h"

#include "tpx/protocol/registry_paths.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/store/registry.h"

namespace tpx::api {
namespace {

// The slot of a kind in devices_, openCounts_ and the exchange locks: serial is 0, anything else
// is 1.
size_t kindIndex(DeviceKind kind) { return kind == DeviceKind::Serial ? 0 : 1; }

// Parsed on the first call and kept; a static local is initialised once even when several threads
// arrive together.
const reg::KeyPath& controllerListKey() {
  static const reg::KeyPath key = [] {
    reg::KeyPath k;
    reg::parseKeyPath(protocol::kTpxRootKey, k);
    return k;
  }();
  return key;
}

}  // namespace

const char* deviceName(DeviceKind kind) {
  return kind == DeviceKind::Serial ? protocol::kSerialControlDevice : protocol::kUsbControlDevice;
}

Library::Library(Clock& clock, DesktopSettings& desktop)
    : clock_(clock), desktop_(desktop), controlWaitMs_(kControlWaitMs) {}
Library::~Library() = default;

// Collects the names into a local list, so the registry is read without stateMu_, and then
// replaces list_ as a whole. A key that does not open leaves the new list empty. Names, opens and
// privateDevices() work from what the last call here found.
uint8_t Library::getExistControllers() {
  ControllerList found;
  reg::Registry registry;
  reg::Key key;
  if (reg::Key::open(registry, controllerListKey(), reg::Access::Read, key) == reg::Result::Success) {
    std::string name;
    reg::Value value;
    for (uint32_t index = 0;; ++index) {
      const auto r = key.enumValue(index, name, value, ControllerList::kNameRoom, ControllerList::kNameRoom);
      if (r == reg::Result::MoreData) continue;  // a name or data too long for the list: skipped
      if (r != reg::Result::Success) break;      // the end, or a store that cannot be read further
      found.offer(name);
    }
  }
  MutexLock lock(stateMu_);
  list_ = found;
  return list_.count();
}

// Indexes count from 1: index 1 is entry 0, and index 0 is refused before the subtraction could
// wrap.
int32_t Library::getControllerName(uint8_t index, char* buffer, uint8_t size) {
  if (index == 0 || index > ControllerList::kCapacity || buffer == nullptr) return 0;
  MutexLock lock(stateMu_);
  const std::string& name = list_.entry(index - 1u);
  // The terminator needs room too: a name of 7 characters takes a size of 8, and with 7 the buffer
  // is left untouched.
  if (name.size() + 1 > size) return 0;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

// Only a name in list_ opens. Kind and handle are worked out under the lock, which is then
// released because connectedDevice() takes stateMu_ itself and may wait.
int32_t Library::openController(const char* name) {
  if (name == nullptr) return kNoHandle;
  DeviceKind kind;
  int32_t handle;
  {
    MutexLock lock(stateMu_);
    const auto entry = list_.find(name);
    if (!entry) return kNoHandle;
    const auto entryKind = kindOfName(*entry);
    if (!entryKind) return kNoHandle;
    kind = *entryKind;
    handle = handleOfName(*entry);
  }
  if (!connectedDevice(kind)) return kNoHandle;
  MutexLock lock(stateMu_);
  // Counted only once the device is connected, so a failed open leaves nothing to close.
  ++openCounts_[kindIndex(kind)];
  return handle;
}

// Opens are counted per kind, not per handle: after two serial opens the first close leaves the
// shared connection in place and the second drops it. The count stops at 0, and a known handle
// gets 1 even then.
int32_t Library::closeController(int32_t handle) {
  const auto target = targetOf(handle);
  if (!target) return 0;
  const size_t k = kindIndex(target->kind);
  MutexLock lock(stateMu_);
  if (openCounts_[k] > 0) --openCounts_[k];
  if (openCounts_[k] == 0) devices_[k].reset();
  return 1;
}

std::unique_ptr<ControlClient> Library::connect(DeviceKind kind) const {
  auto client = std::make_unique<ControlClient>();
  // Set before open() so that the limit already applies to opening.
  client->setWaitMs(controlWaitMs_);
  if (client->open(deviceName(kind)) != status::kSuccess) return nullptr;
  return client;
}

std::shared_ptr<ControlClient> Library::connectedDevice(DeviceKind kind) {
  const size_t k = kindIndex(kind);
  std::shared_ptr<ControlClient> current;
  {
    MutexLock lock(stateMu_);
    current = devices_[k];
  }
  if (current && current->connected()) return current;
  std::shared_ptr<ControlClient> fresh = connect(kind);  // without the lock: it may wait
  if (!fresh) return nullptr;
  // The slot is looked at again because the lock was released while connecting. If two threads
  // both found it empty, the first stores its connection and the second finds that one here and
  // returns it.
  MutexLock lock(stateMu_);
  // Another thread that reconnected meanwhile keeps its connection; this one is dropped.
  if (devices_[k] != current && devices_[k]) return devices_[k];
  devices_[k] = fresh;
  return fresh;
}

// The count covers the whole kind, so one open handle lets requests through for every controller
// of that kind. With none open, a request fails here instead of making a connection.
std::shared_ptr<ControlClient> Library::device(DeviceKind kind) {
  {
    MutexLock lock(stateMu_);
    if (openCounts_[kindIndex(kind)] == 0) return nullptr;  // no handle of this kind is open
  }
  return connectedDevice(kind);
}

// Serial device 3 gets lock 3 and USB device 3 gets lock 11. On a null answer withExchange() runs
// the body without a lock.
std::mutex* Library::exchangeLock(DeviceKind kind, uint8_t deviceNumber) {
  if (deviceNumber >= kExchangeLocksPerKind) return nullptr;
  return &exchangeMu_[kindIndex(kind) * kExchangeLocksPerKind + deviceNumber];
}

Library::Answer Library::request(int32_t handle, Function function, std::span<const uint8_t> args,
                                 std::span<uint8_t> out) {
  // Cleared before the first early return, since callers pass uninitialised arrays and some read
  // them without checking the answer.
  std::fill(out.begin(), out.end(), uint8_t{0});
  const auto target = targetOf(handle);
  if (!target) return {};
  const auto client = device(target->kind);
  if (!client) return {};
  // The device byte, then the arguments (at most the 255 bytes of a raw write).
  std::array<uint8_t, 256> in;
  // One of the 256 bytes belongs to the device number: 255 argument bytes fit, 256 are refused
  // before the copy could overrun.
  if (args.size() >= in.size()) return {};
  in[0] = target->deviceNumber;
  std::copy(args.begin(), args.end(), in.begin() + 1);
  Answer answer;
  answer.ok = client->ioControl(protocol::touchCode(function), std::span<const uint8_t>(in.data(), 1 + args.size()),
                                out, answer.returned);
  if (!answer.ok) {
    // Cleared again, so that whatever a failed call left in out does not reach the caller.
    std::fill(out.begin(), out.end(), uint8_t{0});
    answer.returned = 0;
  }
  return answer;
}

// Connects afresh without touching devices_ or the open counts, so it works with no controller
// open. The kinds are noted under the lock and connected after it is released.
std::vector<Library::PrivateDevice> Library::privateDevices() {
  bool listed[2] = {false, false};
  {
    MutexLock lock(stateMu_);
    for (size_t i = 0; i < list_.count(); ++i)
      if (const auto kind = kindOfName(list_.entry(i))) listed[kindIndex(*kind)] = true;
  }
  std::vector<PrivateDevice> devices;
  for (DeviceKind kind : {DeviceKind::Serial, DeviceKind::Usb}) {
    if (!listed[kindIndex(kind)]) continue;
    if (auto client = connect(kind)) devices.push_back({kind, std::move(client)});
  }
  return devices;
}

// Sends in as it stands, without the device byte that request() puts first. outSize must be 0 or
// 1, the room in out. The result is 1 even when no device opened.
int32_t Library::sendToDrivers(Function function, std::span<const uint8_t> in, uint32_t outSize) {
  // The drivers' answers are not looked at.
  for (const auto& device : privateDevices()) {
    std::array<uint8_t, 1> out{};
    uint32_t returned = 0;
    device.client->ioControl(protocol::touchCode(function), in, std::span<uint8_t>(out.data(), outSize), returned);
  }
  return 1;
}

}  // namespace tpx::api
