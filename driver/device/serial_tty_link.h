// The serial tty link: a COM port of the COM map, opened exclusively in raw 8N1.
#pragma once

#include "touch_link.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"

namespace tpx::driver {

class SerialTtyLink final : public TouchLink {
 public:
  std::string where() const override { return port_.path(); }
  uint32_t write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit) override {
    return port_.write(bytes, limit);
  }
  SerialRead read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) override {
    return port_.readAvailable(buf, wakeups);
  }

  // Opens COM<target.comPort> through the machine's COM map at target.speed.
  static OpenedLink open(reg::Registry& registry, const LinkTarget& target, SerialOpenOptions options);

 private:
  SerialPort port_;
};

// The opener of serial tty links on the COM map of registry.
LinkOpener serialTtyLinks(reg::Registry& registry, SerialOpenOptions options);

}  // namespace tpx::driver
