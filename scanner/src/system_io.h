// The scan's devices on the platform: COM ports through the COM map, the driver's control
// devices through the platform's client, and waits that the program's end cuts short.
#pragma once

#include <functional>
#include <string>

#include "scan_io.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"

namespace tpx::scanner {

// "\\.\COM<n>" opens the tty the COM map names for COM<n>, exclusively, at 9600 baud 8N1.
// Why a port could not be opened goes to `log`, if given ("cannot open COM5: /dev/pts/3 is
// a pseudo-terminal, ..."); the scan itself only shows "no device".
class SystemPorts final : public PortOpener {
 public:
  using Log = std::function<void(const std::string&)>;
  SystemPorts(reg::Registry& registry, SerialOpenOptions options, Log log = {})
      : registry_(registry), options_(options), log_(std::move(log)) {}
  std::unique_ptr<ProbePort> openPort(const std::string& devicePath) override;

 private:
  reg::Registry& registry_;
  SerialOpenOptions options_;
  Log log_;
};

class SystemDriver final : public DriverOpener {
 public:
  std::unique_ptr<DriverHandle> openDevice(const std::string& deviceName) override;
};

}  // namespace tpx::scanner
