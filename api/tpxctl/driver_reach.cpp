/*
 * Tries to open the serial driver's control device and turns the resulting status into text for
 * the user. Success gives an empty string, a missing device or denied access gives the remedy, and
 * another status is shown as its code.
 */
#include "driver_reach.h"

#include <cstdio>

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/process/locations.h"
#include "tpx/protocol/control_codes.h"

namespace tpx::tpxctl {

std::string whyDriverUnreachable() {
  ControlClient client;
  const uint32_t status = client.open(protocol::kSerialControlDevice);
  if (status == status::kSuccess) return "";
  if (status == status::kObjectNameNotFound)
    return "the touch driver TpxRs232 is not running (no control device in " + locations::runtimeDir() +
           "); start it with: systemctl start tpxrs232";
  if (status == status::kAccessDenied)
    return "the touch driver is running but does not let you in: join the group tpx (usermod -aG tpx $USER) and "
           "log in again";
  // "0x", eight hex digits and the terminator take 11 of the 16 bytes.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", status);
  return std::string("the touch driver refused the connection (status ") + code + ")";
}

}  // namespace tpx::tpxctl
