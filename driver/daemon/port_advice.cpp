/*
 * Tells whether a slot has a usable port and words the advice for when none has. Both take the
 * limits from the same table row, so test and text agree.
 */
#include "port_advice.h"

#include "device_settings.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::driver {

bool anyPortConfigured(reg::Registry& registry, int slots) {
  DeviceSettingsStore store(registry);
  const auto& row = valueRow(DeviceValue::ComPort);
  for (int n = 0; n < slots; ++n) {
    const uint32_t port = store.readComPort(static_cast<uint8_t>(n));
    // A value outside the row's limits counts as no port; the first one inside ends the search.
    if (port >= row.min && port <= row.max) return true;
  }
  return false;
}

std::string noPortAdvice() {
  const auto& row = valueRow(DeviceValue::ComPort);
  return "no COM port is configured, so no controller is read. Find the controllers with Portsift (the panel's "
         "\"Scan RS232\"), or give a slot its port by hand and reload the driver (SIGHUP): tpxreg add \"" +
         protocol::deviceKey(0) + "\" /v " + row.name + " /t REG_DWORD /d N (N = " + std::to_string(row.min) + " to " +
         std::to_string(row.max) + ", the COM number that tpxserial list shows)";
}

}  // namespace tpx::driver
