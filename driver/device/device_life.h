// The touch device's life in the driver model: its plug-and-play state, its power states
// and WMI block, and the queue of control requests (held while a stop or a removal may
// come, carried out in order when the queue passes, failed at removal, cancelled with
// their handle), with the count of requests in flight that stop and remove wait for. It
// reaches the ports only through DevicePorts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <span>

#include "device_ports.h"
#include "logger.h"
#include "lower_device.h"
#include "outstanding_count.h"
#include "slot_access.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

enum class PnpState : uint8_t { NotStarted, Started, StopPending, Stopped, RemovePending, SurpriseRemoved, Removed };
enum class QueueState : uint8_t { Hold, Pass, Fail };

class DeviceLife {
 public:
  // The queue holds until the device is started.
  DeviceLife(DevicePorts& ports, Logger log) : ports_(ports), log_(std::move(log)) {}
  DeviceLife(const DeviceLife&) = delete;
  DeviceLife& operator=(const DeviceLife&) = delete;

  // Plug and play, power and WMI requests, code = (major << 8) | minor.
  Completion adminRequest(uint32_t code, std::span<const uint8_t> in, uint32_t outLength);

  // The create status of a control handle.
  uint32_t createStatus();
  // A control request for a slot: failed once the device is gone, held while the queue
  // holds, else carried out now on the caller's thread.
  void submit(const RequestPtr& request);
  // The handle went away: its held requests are cancelled.
  void cancelHeld(uint64_t handleId);

  PnpState pnpState();
  size_t heldRequests();

 private:
  Completion pnp(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength);
  Completion power(uint8_t minor, std::span<const uint8_t> in);
  Completion systemControl(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength);
  void setQueueState(QueueState s);
  void passHeldRequests();
  // Carries out a request that holds an outstanding count (released here), unless the
  // device is removed.
  void carryOut(const RequestPtr& request);
  void log(int priority, const std::string& text) {
    if (log_) log_(priority, text);
  }

  DevicePorts& ports_;
  const Logger log_;

  // Taken before the count's own lock; never held while the ports are called.
  Mutex stateMu_;
  PnpState state_ TPX_GUARDED_BY(stateMu_) = PnpState::NotStarted;
  PnpState previous_ TPX_GUARDED_BY(stateMu_) = PnpState::NotStarted;
  QueueState queueState_ TPX_GUARDED_BY(stateMu_) = QueueState::Hold;
  std::list<RequestPtr> held_ TPX_GUARDED_BY(stateMu_);
  std::atomic<bool> present_{true};
  OutstandingCount outstanding_;

  std::atomic<uint32_t> systemPower_{1};  // PowerSystemWorking
  std::atomic<uint32_t> devicePower_{1};  // PowerDeviceD0
  std::array<uint8_t, kCapabilitiesSize> capabilities_ TPX_GUARDED_BY(stateMu_){};
  std::atomic<uint32_t> wmiValue_{3};
  std::atomic<bool> wmiRegistered_{true};
};

}  // namespace tpx::driver
