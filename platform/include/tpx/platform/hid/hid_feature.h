// The feature reports of a simulated USB controller. The USB driver answers them itself:
// for each simulated controller it serves, a control device whose socket has the device's
// name in the folder "feature" beside the device's socket. Setting a feature report is a
// request of kSetFeatureCode with the report as input (event fds beside it); getting one is
// a request of kGetFeatureCode whose output is the report. A hidraw device has no such
// endpoint: its feature reports are the device's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tpx/platform/hid/hid.h"

namespace tpx::hid {

// IOCTL_HID_SET_FEATURE and IOCTL_HID_GET_FEATURE.
inline constexpr uint32_t kSetFeatureCode = 0x000B0191;
inline constexpr uint32_t kGetFeatureCode = 0x000B0192;

// The feature endpoint of the simulated device at devicePath ("folder/vvvv-pppp-NAME" gives
// "folder/feature/vvvv-pppp-NAME"); "" for a path that is no simulated device's.
std::string featureEndpoint(const std::string& devicePath);
// The simulated devices in `folder` whose feature endpoint is served (nothing is made when
// the folder is missing).
std::vector<DeviceInfo> servedSimulatedDevices(const std::string& folder);

}  // namespace tpx::hid
