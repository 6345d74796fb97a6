// Which ttys may be opened as serial ports: a tty with a serial device behind it, never a
// virtual console or the kernel console, a pseudo-terminal only where allowed, and only
// while no other process has it open. The COM map lives in a store that group members may
// change, so a path found there proves nothing by itself.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tpx::serial_admission {

// What the system says about a character device.
struct DeviceFacts {
  unsigned major = 0;
  unsigned minor = 0;
  bool ttyClass = false;       // a tty (the kernel's tty class)
  bool deviceBacked = false;   // a device (a UART, a USB adapter) stands behind it
  bool kernelConsole = false;  // the kernel writes its console there
};

// Empty when a tty with these facts may be opened as a serial port; else why not
// ("is a virtual console").
std::string refusal(const DeviceFacts& facts, bool allowPty);

// The facts of device number rdev, as sysfs tells them.
DeviceFacts describe(dev_t rdev, const std::string& sysRoot = "/sys");
// The names of the ttys the kernel console writes to (ttyS0, tty0).
std::vector<std::string> activeConsoles(const std::string& sysRoot = "/sys");

// The processes other than this one that have device rdev open. For a pseudo-terminal, a
// process that also holds its master is the line's other end (a serial bridge, a
// simulator) and is not counted. Processes whose descriptors cannot be read (another
// user's, when not running as root) are not seen. Nothing when the process list cannot be
// read: then nobody can tell.
std::optional<std::vector<pid_t>> otherHolders(dev_t rdev, const std::string& procRoot = "/proc");

}  // namespace tpx::serial_admission
