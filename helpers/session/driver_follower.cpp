/*
 * Keeps one client per control device and reopens it when its driver's socket shows up in the
 * watched folder. The constructor fills the device list once; later calls only match changed names
 * against it and retry those without a live connection.
 */
#include "driver_follower.h"

#include <filesystem>

#include "tpx/platform/control/control_wire.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/process/locations.h"
#include "tpx/protocol/control_codes.h"

namespace tpx::session {

DriverFollower::DriverFollower() : watch_(FolderWatch::open(locations::runtimeDir())) {
  for (const char* name : {protocol::kSerialControlDevice, protocol::kUsbControlDevice}) {
    const auto path = wire::deviceSocketPath(name);
    if (!path) continue;
    Device& device = devices_.emplace_back();
    device.name = name;
    device.socketName = std::filesystem::path(*path).filename();
    reach(device);
  }
}

bool DriverFollower::reach(Device& device) {
  if (device.client.connected()) return false;
  return device.client.open(device.name) == status::kSuccess;
}

bool DriverFollower::newDriverAnswers() {
  if (!watch_) return false;
  bool answered = false;
  // An empty name matches every device. reach() stands left of || so that it still runs once
  // another device has answered.
  for (const std::string& changed : watch_->changed())
    for (Device& device : devices_)
      if (changed.empty() || changed == device.socketName) answered = reach(device) || answered;
  return answered;
}

}  // namespace tpx::session
