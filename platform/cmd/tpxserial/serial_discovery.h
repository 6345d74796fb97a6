// Finding the machine's serial devices and giving each a COM number that stays its own.
#pragma once

#include <string>
#include <vector>

#include "tpx/platform/serial/serial_port.h"

namespace tpx::tpxserial {

struct SerialDevice {
  std::string devicePath;  // /dev/ttyUSB0
  std::string stablePath;  // /dev/serial/by-id/... when there is one, else devicePath
};

// The ttys under <sysRoot>/class/tty that the driver may open (backed by a device, no
// virtual console, not the kernel console), skipping serial ports the kernel knows have
// no UART (type 0). Names are looked up under devRoot.
std::vector<SerialDevice> discover(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

// The COM map after a scan: every mapped entry is kept with its number; each device not
// mapped yet (by its stable path or its device path) gets the lowest free number.
std::vector<commap::Entry> planNumbers(const std::vector<commap::Entry>& existing,
                                       const std::vector<SerialDevice>& devices);

}  // namespace tpx::tpxserial
