// What the scanner settles before its window exists: which driver it talks to, how many
// controllers it may hand over, whether it closes itself, and the ports it will probe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tpx/platform/process/platform_identity.h"
#include "tpx/platform/store/registry.h"

namespace tpx::scanner {

// Which driver the found controllers go to: none, the serial driver's control device (its
// inputs begin with the controller number), or the legacy platform's device (no number).
enum class DriverPath : uint8_t { None, Nt, Legacy };

struct Platform {
  int32_t code = 0;  // 95, 98, 99 (consumer family), 351, 400, 2000, 2003 (NT family), 0 unknown
  DriverPath path = DriverPath::None;
  uint8_t maximum = 1;  // controllers handed over at most: 4 on the NT path, else 1
};

Platform platformOf(const PlatformIdentity& identity);

// The ports that are probed, at most this many.
inline constexpr size_t kMaxPorts = 8;

// The port names of the COM map in its enumeration order: each value's data that begins
// with "COM" and is longer than that, up to kMaxPorts.
std::vector<std::string> listPorts(reg::Registry& registry);

// Deletes the serial entries of the controller list: RS232_DEVICE0, and RS232_DEVICE1 to 3
// too on the NT path's platforms.
void forgetSerialControllers(reg::Registry& registry, const Platform& platform);

// What the program settles at its start: the platform, the ports to probe, and the
// serial entries of the controller list deleted (the driver lists what it opens again).
struct StartOfScan {
  Platform platform;
  std::vector<std::string> ports;
};
StartOfScan startScan(reg::Registry& registry, const PlatformIdentity& identity);

// The COM port number of a port name ("COM12" -> 12), or 0 when it is none.
uint32_t portNumber(std::string_view name);

struct Options {
  bool autoClose = false;  // the rest of the command line is exactly "-u"
  bool text = false;       // --text: print the texts instead of showing a window
  bool allowPty = false;   // --allow-pty: pseudo-terminals may be probed
  bool help = false;
};

// The program's own options (--text, --allow-pty, --help) are taken out first; what is left,
// joined by single spaces, is the command line compared with "-u".
Options parseOptions(const std::vector<std::string>& args);

// Text mode: asked for, or no display to show a window on (DISPLAY and WAYLAND_DISPLAY
// unset or empty).
bool runsWithoutWindow(const Options& options, const char* display, const char* waylandDisplay);

}  // namespace tpx::scanner
