// The touch device's life in the driver model: plug and play, power and WMI requests, the
// held-request queue, and the lower device that driver-model requests are passed down to.
#include <algorithm>

#include "admin_codes.h"
#include "touch_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::driver {
namespace {

using protocol::appendU32;
using protocol::readU16;
using protocol::readU32;
using protocol::writeU32;

constexpr size_t kCapabilitiesSize = 64;
// The registered WMI block: the 32-bit value, then a counted UTF-16 text.
constexpr char16_t kWmiText[] = u"232srxpt";
constexpr uint32_t kWmiBlockSize = 4 + 2 + sizeof kWmiText;  // 24
constexpr const char* kWmiGuid = "{4731F89B-71CB-11D1-A52C-00A0C9062910}";

// The device below the touch device: a stand-in that answers as a root-enumerated
// device does. Control codes mean nothing to it; driver-model requests succeed.
Completion lowerDevice(uint8_t major, uint8_t minor, std::span<const uint8_t> in) {
  if (major == kMajorPnp && minor == kQueryCapabilities) {
    std::vector<uint8_t> caps(in.begin(), in.begin() + kCapabilitiesSize);
    // Flags at offset 4: SurpriseRemovalOK (bit 7), SilentInstall (bit 9), RawDeviceOK (bit 10).
    writeU32(caps, 4, 1u << 7 | 1u << 9 | 1u << 10);
    writeU32(caps, 8, 0xFFFFFFFF);   // Address
    writeU32(caps, 12, 0xFFFFFFFF);  // UINumber
    // DeviceState[S0..S5]: D0 while working, D3 in every sleeping state.
    const uint32_t states[7] = {0, 1, 4, 4, 4, 4, 4};
    for (size_t i = 0; i < 7; ++i) writeU32(caps, 16 + 4 * i, states[i]);
    return {status::kSuccess, std::move(caps)};
  }
  if (major == kMajorPnp && minor == kQueryPnpDeviceState) {
    std::vector<uint8_t> out;
    appendU32(out, 0);
    return {status::kSuccess, std::move(out)};
  }
  if (major == kMajorPnp || major == kMajorPower) return {status::kSuccess, {}};
  return {status::kInvalidDeviceRequest, {}};
}

}  // namespace

PnpState TouchDevice::pnpState() {
  MutexLock lock(stateMu_);
  return state_;
}

size_t TouchDevice::heldRequests() {
  MutexLock lock(stateMu_);
  return held_.size();
}

void TouchDevice::setQueueState(QueueState s) {
  std::list<RequestPtr> failed;
  {
    MutexLock lock(stateMu_);
    queueState_ = s;
    if (s == QueueState::Fail) failed.swap(held_);
  }
  for (auto& r : failed) r->complete(status::kDeletePending);
  if (s == QueueState::Pass) passHeldRequests();
}

void TouchDevice::passHeldRequests() {
  // One at a time, each taken from the list just before it runs: a cleanup can still
  // cancel the rest, and a new hold or a removal keeps or fails them. Requests that come
  // meanwhile are not held, so the list only shrinks.
  while (true) {
    RequestPtr next;
    {
      MutexLock lock(stateMu_);
      if (queueState_ != QueueState::Pass || held_.empty()) return;
      next = std::move(held_.front());
      held_.pop_front();
      outstanding_.acquire();
    }
    carryOut(next);
  }
}

Completion TouchDevice::adminRequest(uint32_t code, std::span<const uint8_t> in, uint32_t outLength) {
  const auto major = static_cast<uint8_t>(code >> 8);
  const auto minor = static_cast<uint8_t>(code);
  if (code > 0xFFFF) return {status::kInvalidDeviceRequest, {}};
  if (pnpState() == PnpState::Removed && (major == kMajorPnp || major == kMajorPower))
    return {status::kDeletePending, {}};
  outstanding_.acquire();
  Completion c;
  switch (major) {
    case kMajorPnp: c = pnp(minor, in, outLength); break;
    case kMajorPower: c = power(minor, in); break;
    case kMajorSystemControl: c = systemControl(minor, in, outLength); break;
    default: c = {status::kInvalidDeviceRequest, {}}; break;
  }
  // Remove has already given up this request's count.
  if (!(major == kMajorPnp && minor == kRemoveDevice)) outstanding_.release();
  if (c.output.size() > outLength) c.output.resize(outLength);
  return c;
}

Completion TouchDevice::pnp(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength) {
  auto enter = [&](PnpState s) {
    MutexLock lock(stateMu_);
    previous_ = state_;
    state_ = s;
  };
  auto waitIdle = [&] {
    // The driver's own count is dropped; only this request may remain in flight.
    outstanding_.release();
    outstanding_.waitAtMost(1);
    outstanding_.acquire();
  };
  auto cancel = [&](PnpState pending) {
    {
      MutexLock lock(stateMu_);
      if (state_ != pending) return Completion{status::kSuccess, {}};
      state_ = previous_;
    }
    setQueueState(QueueState::Pass);
    return lowerDevice(kMajorPnp, minor, in);
  };

  switch (minor) {
    case kStartDevice:
      devicePower_ = 1;
      {
        MutexLock lock(stateMu_);
        state_ = PnpState::Started;
      }
      setQueueState(QueueState::Pass);
      if (log_) log_(kLogInfo, "touch device started");
      return {status::kSuccess, {}};
    case kQueryStopDevice:
      enter(PnpState::StopPending);
      setQueueState(QueueState::Hold);
      waitIdle();
      return lowerDevice(kMajorPnp, minor, in);
    case kCancelStopDevice: return cancel(PnpState::StopPending);
    case kStopDevice:
      closeAllPorts();
      enter(PnpState::Stopped);
      if (log_) log_(kLogInfo, "touch device stopped");
      return lowerDevice(kMajorPnp, minor, in);
    case kQueryRemoveDevice:
      for (auto& s : slots_) s->queue.clear();
      enter(PnpState::RemovePending);
      setQueueState(QueueState::Hold);
      waitIdle();
      return lowerDevice(kMajorPnp, minor, in);
    case kCancelRemoveDevice: return cancel(PnpState::RemovePending);
    case kSurpriseRemoval:
      setQueueState(QueueState::Fail);
      enter(PnpState::SurpriseRemoved);
      closeAllPorts();
      return lowerDevice(kMajorPnp, minor, in);
    case kRemoveDevice: {
      if (pnpState() != PnpState::SurpriseRemoved) {
        setQueueState(QueueState::Fail);
        closeAllPorts();
      }
      enter(PnpState::Removed);
      wmiRegistered_ = false;
      // The count is dropped for the driver and for this request; wait for the rest.
      outstanding_.release();
      outstanding_.release();
      outstanding_.waitAtMost(0);
      // A request that was already running at a surprise removal may have opened a port.
      closeAllPorts();
      present_ = false;
      if (log_) log_(kLogInfo, "touch device removed");
      return lowerDevice(kMajorPnp, minor, in);
    }
    case kQueryCapabilities: {
      if (in.size() < kCapabilitiesSize || outLength < kCapabilitiesSize) return {status::kUnsuccessful, {}};
      const uint16_t size = readU16(in, 0);
      const uint16_t version = readU16(in, 2);
      if (version != 1 || size < kCapabilitiesSize) return {status::kUnsuccessful, {}};
      Completion c = lowerDevice(kMajorPnp, minor, in);
      if (c.status == status::kSuccess) {
        MutexLock lock(stateMu_);
        std::copy(c.output.begin(), c.output.end(), capabilities_.begin());
      }
      return c;
    }
    default: return lowerDevice(kMajorPnp, minor, in);
  }
}

Completion TouchDevice::power(uint8_t minor, std::span<const uint8_t> in) {
  if (minor == kSetPower && in.size() >= 8) {
    const uint32_t type = readU32(in, 0), state = readU32(in, 4);
    if (type == 0) {
      systemPower_ = state;
    } else if (state <= devicePower_.load() || devicePower_.load() == 1) {
      devicePower_ = state;
    }
  }
  return lowerDevice(kMajorPower, minor, in);
}

Completion TouchDevice::systemControl(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength) {
  if (!wmiRegistered_) return lowerDevice(kMajorSystemControl, minor, in);
  // Input: [0..3] the GUID index (0 is this driver's block); items: [4..7] the item id.
  const uint32_t guid = in.size() >= 4 ? readU32(in, 0) : 0xFFFFFFFF;
  switch (minor) {
    case kQueryAllData:
    case kQuerySingleInstance: {
      if (guid != 0) return {status::kWmiGuidNotFound, {}};
      std::vector<uint8_t> out;
      if (outLength < kWmiBlockSize) {
        appendU32(out, kWmiBlockSize);
        return {status::kBufferTooSmall, std::move(out)};
      }
      appendU32(out, wmiValue_.load());
      out.push_back(sizeof kWmiText);
      out.push_back(0);
      for (char16_t ch : kWmiText) {
        out.push_back(static_cast<uint8_t>(ch));
        out.push_back(static_cast<uint8_t>(ch >> 8));
      }
      return {status::kSuccess, std::move(out)};
    }
    case kChangeSingleInstance:
      if (guid != 0) return {status::kWmiGuidNotFound, {}};
      if (in.size() < 8) return {status::kBufferTooSmall, {}};
      wmiValue_ = readU32(in, 4);
      return {status::kSuccess, {}};
    case kChangeSingleItem:
      if (guid != 0) return {status::kWmiGuidNotFound, {}};
      if (in.size() < 12) return {status::kBufferTooSmall, {}};
      if (readU32(in, 4) != 1) return {status::kWmiItemIdNotFound, {}};
      wmiValue_ = readU32(in, 8);
      return {status::kSuccess, {}};
    case kEnableEvents:
    case kDisableEvents:
    case kEnableCollection:
    case kDisableCollection: return {status::kSuccess, {}};
    case kRegInfo: {
      const std::string info = std::string(kWmiGuid) + '\0' + "TpxRs232_0" + '\0' + "MofResourceName" + '\0';
      return {status::kSuccess, std::vector<uint8_t>(info.begin(), info.end())};
    }
    default: return lowerDevice(kMajorSystemControl, minor, in);
  }
}

}  // namespace tpx::driver
