// Displays: the display list of this process, the display areas every driver gets, and the
// assignment of a display to a controller by touch (an ask arms the drivers, a query finds
// the touched controller and stores the display in its parameter "9E").
#include <array>

#include "driver_info.h"
#include "handle_exchange.h"
#include "library.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api {
namespace {

using protocol::TouchFunction;
using namespace std::chrono_literals;

constexpr uint8_t kSerialDeviceLimit = 8;  // device numbers a display query accepts
constexpr uint8_t kMultiMonitorDeviceLimit = 4;
constexpr uint8_t kMaxDisplayNumber = 7;
constexpr uint8_t kMaxLayout = 3, kMaxMultiMonitorNumber = 3;

// One control request whose answer must be the single byte 1.
bool acceptedByOne(ControlClient& client, TouchFunction function, std::span<const uint8_t> in) {
  std::array<uint8_t, 1> out{};
  uint32_t returned = 0;
  return client.ioControl(protocol::touchCode(function), in, out, returned) && returned == 1 && out[0] == 1;
}

// The driver's raw pass-through for device number d on a private handle.
class DeviceChannel final : public ClockedLine {
 public:
  DeviceChannel(ControlClient& client, uint8_t device, Clock& clock)
      : ClockedLine(clock), client_(client), device_(device) {}
  void flush() override { send(TouchFunction::kFlushReadBuffer, {}, {}); }
  bool write(std::span<const uint8_t> bytes) override {
    return send(TouchFunction::kWriteBuffer, bytes, {}).has_value();
  }
  uint32_t waiting() override {
    std::array<uint8_t, 4> out{};
    const auto returned = send(TouchFunction::kReadLength, {}, out);
    return returned == 4u ? protocol::readU32(out, 0) : 0;
  }
  uint32_t read(std::span<uint8_t> into) override { return send(TouchFunction::kReadBuffer, {}, into).value_or(0); }
  void resetController() { send(TouchFunction::kResetController, {}, {}); }

 private:
  // The request with the device byte in front; the bytes returned, or nothing on failure.
  std::optional<uint32_t> send(TouchFunction function, std::span<const uint8_t> args, std::span<uint8_t> out) {
    std::array<uint8_t, 256> in;
    if (args.size() >= in.size()) return std::nullopt;
    in[0] = device_;
    std::copy(args.begin(), args.end(), in.begin() + 1);
    uint32_t returned = 0;
    if (!client_.ioControl(protocol::touchCode(function), std::span<const uint8_t>(in.data(), 1 + args.size()), out,
                           returned))
      return std::nullopt;
    return returned;
  }
  ControlClient& client_;
  uint8_t device_;
};

}  // namespace

bool Library::sendDisplayAreas(const DisplayList& list, std::span<const PrivateDevice> devices) {
  const AreaUnit unit = areaUnit(list);
  for (const auto& device : devices)
    for (size_t i = 0; i < list.count(); ++i)
      if (!acceptedByOne(*device.client, TouchFunction::kSetDisplayArea, encodeDisplayArea(displayArea(list, i, unit))))
        return false;
  return true;
}

uint8_t Library::getExistDisplays() {
  getExistControllers();
  const auto list = refreshDisplayList();
  if (!list) return 0;
  const auto devices = privateDevices();
  return sendDisplayAreas(*list, devices) ? list->count() : 0;
}

std::optional<DisplayList> Library::refreshDisplayList() {
  // The new list is built aside and takes the old one's place in one step: another thread
  // reads the old list or the new one, never an empty one in between.
  const auto found = desktop_.displays();
  DisplayList list;
  if (found)
    for (const auto& d : *found)
      if (!list.add(d.deviceName, {d.rect.left, d.rect.top, d.rect.right, d.rect.bottom})) break;
  {
    MutexLock lock(displaysMu_);
    displays_ = list;
  }
  if (!found) return std::nullopt;
  return list;
}

int32_t Library::getDisplayName(uint8_t index, char* buffer, uint8_t size) {
  MutexLock lock(displaysMu_);
  if (index == 0 || index > displays_.count()) return 0;
  return copyText(displays_.name(index - 1u), buffer, size);
}

int32_t Library::getDisplayArea(const char* name, int32_t* rect) {
  if (name == nullptr || rect == nullptr) return 0;
  MutexLock lock(displaysMu_);
  const auto found = displays_.find(name);
  if (!found) return 0;
  rect[0] = found->left;
  rect[1] = found->top;
  rect[2] = found->right;
  rect[3] = found->bottom;
  return 1;
}

uint8_t Library::readDisplayByte(int32_t handle, Clock::Duration wakeWait) {
  return withExchange(handle, [wakeWait](Exchange& e) { return e.readDisplayByte(wakeWait); }).value_or(0);
}

uint8_t Library::getDisplayNumber(int32_t handle) { return displayNumberOf(readDisplayByte(handle, kWakeUpWait)); }

uint8_t Library::getMultiMonitorLayout(int32_t handle) { return layoutOf(readDisplayByte(handle, kAttemptWait)); }

int32_t Library::askToSetDisplayNumber(uint8_t number) {
  if (number > kMaxDisplayNumber) return 0;
  const uint8_t ask = askByte(0, number);
  for (const auto& device : privateDevices())
    if (!acceptedByOne(*device.client, TouchFunction::kAskDisplay, std::span<const uint8_t>(&ask, 1))) return 0;
  return 1;
}

uint8_t Library::askToSetMultiMonitor(uint8_t layout, uint8_t number) {
  if (layout > kMaxLayout || number > kMaxMultiMonitorNumber) return 0;
  const uint8_t displays = getExistDisplays();
  const uint8_t ask = askByte(layout, number);
  for (const auto& device : privateDevices()) {
    // The preset areas go first; their answers are not looked at.
    for (const auto& area : layoutAreas(layout, displays))
      acceptedByOne(*device.client, TouchFunction::kSetDisplayArea, encodeDisplayArea(area));
    if (!acceptedByOne(*device.client, TouchFunction::kAskDisplay, std::span<const uint8_t>(&ask, 1))) return 0;
  }
  return 1;
}

template <class High>
int32_t Library::assignTouchedDisplay(uint8_t deviceLimit, bool wakeFirst, High high) {
  for (const auto& device : privateDevices()) {
    std::array<uint8_t, 4> answer{};
    uint32_t returned = 0;
    const uint8_t unused = 0;
    if (!device.client->ioControl(protocol::touchCode(TouchFunction::kQueryDisplay),
                                  std::span<const uint8_t>(&unused, 1), answer, returned))
      continue;
    const auto touched = judgeQueryAnswer(answer, returned, deviceLimit);
    if (!touched) continue;
    // The exchange holds the controller's exchange lock, as an exchange on its handle does.
    std::mutex* mu = exchangeLock(device.kind, touched->deviceNumber);
    if (!mu) continue;
    std::lock_guard lock(*mu);
    DeviceChannel channel(*device.client, touched->deviceNumber, clock_);
    Exchange exchange(channel);
    if (wakeFirst) exchange.wakeUp();
    if (!exchange.assignDisplayByte(high(*touched))) continue;
    // The driver resets the controller and so reads the new assignment.
    channel.resetController();
    return 1;
  }
  return 0;
}

int32_t Library::queryDisplayBeTouched() {
  return assignTouchedDisplay(kSerialDeviceLimit, false, [](const TouchedDisplay& t) { return t.number; });
}

uint8_t Library::queryMultiMonitorSetOK() {
  return static_cast<uint8_t>(assignTouchedDisplay(kMultiMonitorDeviceLimit, true, [](const TouchedDisplay& t) {
    return static_cast<uint8_t>((t.layout << 2) | t.number);
  }));
}

}  // namespace tpx::api
