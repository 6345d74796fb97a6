/*
 * Connects the scan's port and driver interfaces to the platform's serial port and control client.
 * Each opener hands out a wrapper only after opening and setup have succeeded, and returns null
 * otherwise. The wrapper then owns the port or client, so its lifetime decides how long the device
 * stays open.
 */
#include "system_io.h"

#include "scan_setup.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"

namespace tpx::scanner {

namespace {

// The platform's scanner read: what has arrived, or up to 100 ms for a first byte.
constexpr int kFirstByteTimeoutMs = 100;
constexpr std::string_view kDevicePrefix = "\\\\.\\";

class SystemPort final : public ProbePort {
 public:
  explicit SystemPort(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}
  void write(std::span<const uint8_t> bytes) override { port_->write(bytes); }
  void discardInput() override { port_->discardInput(); }
  size_t read(std::span<uint8_t> buf) override {
    const SerialRead r = port_->readWithin(buf, kFirstByteTimeoutMs);
    // A timeout and a failed read both come out as 0 bytes, so the probe sees them alike as
    // silence.
    return r.status == SerialStatus::Ok ? r.count : 0;
  }

 private:
  std::unique_ptr<SerialPort> port_;
};

class SystemHandle final : public DriverHandle {
 public:
  explicit SystemHandle(ControlClient client) : client_(std::move(client)) {}
  uint32_t request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    uint32_t returned = 0;
    return client_.ioControl(code, in, out, returned) ? returned : 0;
  }

 private:
  ControlClient client_;
};

}  // namespace

std::unique_ptr<ProbePort> SystemPorts::openPort(const std::string& devicePath) {
  if (!devicePath.starts_with(kDevicePrefix)) return nullptr;
  // For "\\.\COM12" the four prefix characters are dropped and "COM12" gives 12. A result of 0
  // means the rest is no COM name, and nothing is opened or logged for it.
  const uint32_t number = portNumber(std::string_view(devicePath).substr(kDevicePrefix.size()));
  if (number == 0) return nullptr;
  const std::string name = "COM" + std::to_string(number);
  auto port = std::make_unique<SerialPort>();
  if (port->openCom(registry_, static_cast<int>(number), options_) != status::kSuccess) {
    if (log_) log_("cannot open " + name + ": " + port->openError());
    return nullptr;
  }
  // The port is already open here; returning null destroys it through its unique_ptr, so a port
  // that refuses its settings is not kept.
  if (!port->configure(kBaudRate)) {
    if (log_) log_(name + " refuses its line settings");
    return nullptr;
  }
  return std::make_unique<SystemPort>(std::move(port));
}

std::unique_ptr<DriverHandle> SystemDriver::openDevice(const std::string& deviceName) {
  ControlClient client;
  if (client.open(deviceName) != status::kSuccess) return nullptr;
  // Inputs for the legacy device carry no controller number, while those for other devices begin
  // with one. This is set before the client moves into its handle, which offers no way to change
  // it later.
  client.setHasDeviceByte(deviceName != protocol::kLegacySerialDevice);
  return std::make_unique<SystemHandle>(std::move(client));
}

}  // namespace tpx::scanner
