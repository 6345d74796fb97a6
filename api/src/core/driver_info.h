// What the library says about the drivers themselves: the interface kind of a handle, the
// driver file that serves it, its port name, and the copying of text into a caller's
// buffer. Pure logic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tpx::api {

// 1 for a serial handle, 2 for a USB handle, 0 for anything else.
int32_t driverInterfaceOf(int32_t handle);

// The driver file of a handle's kind under the system folder: "<dir>/drivers/TpxRs232" or
// "<dir>/drivers/TPXUSB"; nothing for a handle of neither kind or an empty folder.
std::optional<std::string> driverFileOf(std::string_view systemDir, int32_t handle);

// "COM<n>" for a port number 1 to 254; nothing for 0 and 255 (no port).
std::optional<std::string> comPortName(uint8_t port);

// Copies text and its terminating zero when both fit in `size` bytes and buffer is not
// null; nothing is written otherwise. 1 when copied, else 0.
int32_t copyText(std::string_view text, char* buffer, size_t size);

}  // namespace tpx::api
