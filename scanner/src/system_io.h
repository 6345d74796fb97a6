// The scan's devices on the platform: COM ports through the COM map, the driver's control
// devices through the platform's client, and waits that the program's end cuts short.
#pragma once

#include "scan_io.h"
#include "tpx/platform/event.h"
#include "tpx/platform/registry.h"
#include "tpx/platform/serial_port.h"

namespace tpx::scanner {

// "\\.\COM<n>" opens the tty the COM map names for COM<n>, exclusively, at 9600 baud 8N1.
class SystemPorts final : public PortOpener {
 public:
  SystemPorts(reg::Registry& registry, SerialOpenOptions options) : registry_(registry), options_(options) {}
  std::unique_ptr<ProbePort> openPort(const std::string& devicePath) override;

 private:
  reg::Registry& registry_;
  SerialOpenOptions options_;
};

class SystemDriver final : public DriverOpener {
 public:
  std::unique_ptr<DriverHandle> openDevice(const std::string& deviceName) override;
};

// Waits that end at once when stop() is called (from any thread); stopped for good then.
class StoppablePause final : public Pause {
 public:
  bool wait(std::chrono::milliseconds length) override;
  bool stopped() const override { return stop_.isSet(); }
  void stop() { stop_.set(); }

 private:
  Event stop_{true, false};
};

}  // namespace tpx::scanner
