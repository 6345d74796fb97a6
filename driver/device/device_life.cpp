// The touch device's plug-and-play and power requests, and the dispatch of every
// driver-model request.
#include "device_life.h"

#include <algorithm>

#include "admin_codes.h"
#include "tpx/platform/log_priority.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::driver {

using protocol::readU16;
using protocol::readU32;

// Carries out driver-model requests for the touch device, keeping its plug-and-play state, request
// queue, ports and in-flight count in step. adminRequest splits the code, counts the request and
// hands it to the plug-and-play, power or WMI branch. A stop or removal query holds the queue
// before it waits for running requests, and a cancel puts back the state saved by the query. The
// plug-and-play state is read and written under stateMu_.
PnpState DeviceLife::pnpState() {
  MutexLock lock(stateMu_);
  return state_;
}

Completion DeviceLife::adminRequest(uint32_t code, std::span<const uint8_t> in, uint32_t outLength) {
  const auto major = static_cast<uint8_t>(code >> 8);
  const auto minor = static_cast<uint8_t>(code);
  // The casts above drop the higher bits, so without this check 0x11B02 would pass for 0x1B02, a
  // remove request.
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
  // Output beyond the caller's room is cut off without changing the status.
  if (c.output.size() > outLength) c.output.resize(outLength);
  return c;
}

Completion DeviceLife::pnp(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength) {
  auto enter = [&](PnpState s) {
    MutexLock lock(stateMu_);
    previous_ = state_;
    state_ = s;
  };
  auto waitIdle = [&] {
    // The driver's own count is dropped; only this request may remain in flight.
    outstanding_.release();
    // With two other requests running the count goes from 4 to 3 here, and the wait ends at 1,
    // which is this request.
    outstanding_.waitAtMost(1);
    outstanding_.acquire();
  };
  auto cancel = [&](PnpState pending) {
    {
      MutexLock lock(stateMu_);
      // A cancel with no matching query pending succeeds without touching the queue or asking the
      // lower device.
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
      log(kLogInfo, "touch device started");
      return {status::kSuccess, {}};
    case kQueryStopDevice:
      enter(PnpState::StopPending);
      // Holding comes before the wait, since newly admitted requests could otherwise keep the
      // count up.
      setQueueState(QueueState::Hold);
      waitIdle();
      return lowerDevice(kMajorPnp, minor, in);
    case kCancelStopDevice: return cancel(PnpState::StopPending);
    case kStopDevice:
      // The queue state is left alone here, so a hold set by the query lasts until a start passes
      // it.
      ports_.closeAllPorts();
      enter(PnpState::Stopped);
      log(kLogInfo, "touch device stopped");
      return lowerDevice(kMajorPnp, minor, in);
    case kQueryRemoveDevice:
      ports_.dropResponses();
      enter(PnpState::RemovePending);
      setQueueState(QueueState::Hold);
      waitIdle();
      return lowerDevice(kMajorPnp, minor, in);
    case kCancelRemoveDevice: return cancel(PnpState::RemovePending);
    case kSurpriseRemoval:
      // Nothing waits for running requests here; the later remove request does that.
      setQueueState(QueueState::Fail);
      enter(PnpState::SurpriseRemoved);
      ports_.closeAllPorts();
      return lowerDevice(kMajorPnp, minor, in);
    case kRemoveDevice: {
      if (pnpState() != PnpState::SurpriseRemoved) {
        setQueueState(QueueState::Fail);
        ports_.closeAllPorts();
      }
      enter(PnpState::Removed);
      wmiRegistered_ = false;
      // The count is dropped for the driver and for this request; wait for the rest.
      outstanding_.release();
      // The second release is this request's own, which is why adminRequest skips its release for
      // a remove.
      outstanding_.release();
      outstanding_.waitAtMost(0);
      // A request that was already running at a surprise removal may have opened a port.
      ports_.closeAllPorts();
      present_ = false;
      log(kLogInfo, "touch device removed");
      return lowerDevice(kMajorPnp, minor, in);
    }
    case kQueryCapabilities: {
      // Both buffers must have room for the whole block, and the size the caller wrote in its
      // first two bytes must cover it too.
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

Completion DeviceLife::power(uint8_t minor, std::span<const uint8_t> in) {
  if (minor == kSetPower && in.size() >= 8) {
    const uint32_t type = readU32(in, 0), state = readU32(in, 4);
    if (type == 0) {
      // A system power state is stored as given; the condition below applies only to device
      // states.
      systemPower_ = state;
    } else if (state <= devicePower_.load() || devicePower_.load() == 1) {
      // From state 1 any value is stored; otherwise only an equal or lower one, so 4 to 3 is
      // recorded but 3 to 4 is not. The request goes on to the lower device either way.
      devicePower_ = state;
    }
  }
  return lowerDevice(kMajorPower, minor, in);
}

}  // namespace tpx::driver
