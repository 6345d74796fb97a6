// The legacy platform's drivers: the virtual device's file and the legacy USB driver's,
// under the system folder (the Windows directory), as their version records are read.
#pragma once

#include <cstdint>

namespace tpx::protocol {

inline constexpr const char* kLegacySerialDriverFile = "system/TPX232.VXD";
inline constexpr const char* kLegacyUsbDriverFile = "SYSTEM32/DRIVERS/TPXUSB98.SYS";

// The legacy event program's window and the message that tells it the sound mode.
inline constexpr const char* kLegacyEventWindowTitle = "Tpx service program";
inline constexpr uint32_t kSetSoundTypeMessage = 2415;  // WM_USER + 1391
inline constexpr uint32_t kBeepSoundWord = 1234, kWaveSoundWord = 4321;

}  // namespace tpx::protocol
