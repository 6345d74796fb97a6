// The legacy build's HID devices on this platform: the simulated USB controllers whose
// feature endpoint the USB driver serves, each reached through that endpoint. Real hidraw
// devices are not listed: their feature reports would go to the device itself, which does
// not know the request report.
#pragma once

#include "hid_access.h"

namespace tpx::api::legacy {

HidAccess& platformHidDevices();

}  // namespace tpx::api::legacy
