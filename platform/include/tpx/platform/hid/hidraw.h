// The hidraw transport: real HID devices, listed by hidapi (its hidraw backend) and taken
// only when their vendor and product identifiers are on the caller's list. A device is
// read and written on its hidraw node itself, so that a reader waits in poll with its
// wake-up events and wakes for nothing else.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "tpx/platform/hid/hid.h"
#include "tpx/platform/hid/usb_ids.h"

namespace tpx::hid {

// The transport over the hidraw nodes of the devices with these identifiers (none: no
// device is taken).
std::unique_ptr<Transport> hidrawTransport(std::vector<UsbId> ids);

}  // namespace tpx::hid
