#include "port_scan.h"

#include <array>

#include "controller_lines.h"
#include "scan_texts.h"
#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/controller_reply.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::scanner {

namespace pc = protocol;

namespace {

constexpr uint32_t kProbeReply = 255, kExchangeReply = 3;

// Opens an existing device key with all access; device keys are never created here.
bool openDeviceKey(reg::Registry& registry, unsigned n, reg::Key& key) {
  return reg::openKey(registry, pc::deviceKey(n), reg::Access::All, key) == reg::Result::Success;
}

}  // namespace

PortScan::PortScan(reg::Registry& registry, const Platform& platform, std::vector<std::string> ports,
                   ScanDevices devices)
    : registry_(registry), platform_(platform), ports_(std::move(ports)), devices_(devices) {
  if (ports_.size() > kMaxPorts) ports_.resize(kMaxPorts);
}

std::string PortScan::firstText() const { return scanner::firstText(ports_); }

const char* PortScan::deviceName() const {
  switch (platform_.path) {
    case DriverPath::Nt: return pc::kSerialControlDevice;
    case DriverPath::Legacy: return pc::kLegacySerialDevice;
    case DriverPath::None: break;
  }
  return nullptr;
}

std::vector<uint8_t> PortScan::input(uint8_t n, std::span<const uint8_t> rest) const {
  std::vector<uint8_t> in;
  in.reserve(rest.size() + 1);
  if (platform_.path == DriverPath::Nt) in.push_back(n);
  for (uint8_t b : rest) in.push_back(b);
  return in;
}

bool PortScan::run() {
  if (!releaseDriverPorts()) return false;
  std::vector<bool> found(ports_.size(), false);
  unsigned count = 0;
  for (size_t i = 0; i < ports_.size(); ++i) {
    const Probe result = probe(ports_[i]);
    if (result == Probe::Stopped) return false;
    if (result == Probe::Found) {
      found[i] = true;
      if (!handOver(i, ports_[i])) return false;
      // Counted whether or not the driver took it: the controller is there all the same.
      if (++count >= platform_.maximum) {
        devices_.sink.show(finalText(ports_, found, i, true, platform_.maximum));
        return true;
      }
    }
    devices_.sink.show(progressText(ports_, found, i));
  }
  devices_.sink.show(finalText(ports_, found, ports_.size(), false, platform_.maximum));
  return true;
}

bool PortScan::releaseDriverPorts() {
  for (unsigned n = 0; n < 4; ++n) {
    reg::Key key;
    if (!openDeviceKey(registry_, n, key)) continue;
    uint32_t port = 0;
    if (key.queryDword(pc::kComPortValue, port) != reg::Result::Success || port == 0) continue;
    if (const char* name = deviceName()) {
      if (auto device = devices_.driver.openDevice(name)) {
        const auto number = static_cast<uint8_t>(n);
        if (!exchange(*device, number, "MI", true)) return false;
        device->request(pc::touchCode(pc::kCloseComPort), input(number), {});
      }
    }
    key.setDword(pc::kComPortValue, 0);
  }
  return true;
}

PortScan::Probe PortScan::probe(const std::string& name) {
  auto port = devices_.ports.openPort("\\\\.\\" + name);
  if (!port) return Probe::NoDevice;
  ProbeLine line(*port, devices_.clock, devices_.closing);
  protocol::ControllerExchange exchange(line);
  if (!exchange.send(pc::commandFrame("Z"), kAfterReset)) return Probe::Stopped;
  exchange.flush();
  const protocol::ExchangeRule rule{
      .attempts = kProbeAttempts, .wait = kProbeWait, .area = kProbeReply, .count = kProbeReply, .flushFirst = false};
  switch (exchange.run(pc::commandFrame("R"), rule,
                       [](protocol::Reply r) { return protocol::acknowledgedAtStart(r.read); })) {
    case protocol::ExchangeOutcome::Accepted: return Probe::Found;
    case protocol::ExchangeOutcome::Abandoned: return Probe::Stopped;
    case protocol::ExchangeOutcome::Refused: break;
  }
  return Probe::NoDevice;
}

bool PortScan::handOver(size_t slot, const std::string& name) {
  // A port is handed over by its number; a name without one (which no COM port has) can
  // be neither stored nor handed over.
  const uint32_t number = portNumber(name);
  if (number == 0 || platform_.path == DriverPath::None) return true;
  // On the NT path the controller number is the port's place in the list, as the device
  // key is; the legacy device has one controller.
  const auto n = static_cast<uint8_t>(platform_.path == DriverPath::Nt ? slot : 0);
  reg::Key key;
  if (openDeviceKey(registry_, n, key)) key.setDword(pc::kComPortValue, number);

  auto device = devices_.driver.openDevice(deviceName());
  if (!device) return true;
  std::vector<uint8_t> change;
  pc::appendU32(change, number);
  pc::appendU32(change, kBaudRate);
  std::array<uint8_t, 1> answer{};
  device->request(pc::touchCode(pc::kChangeComPort), input(n, change), answer);
  std::array<uint8_t, 1> mode{};
  device->request(pc::touchCode(pc::kGetReportMode), input(n), mode);
  return exchange(*device, n, mode[0] == pc::kButtonMode ? "MP" : "MS", false);
}

bool PortScan::exchange(DriverHandle& device, uint8_t n, std::string_view command, bool releasing) {
  const auto frame = pc::commandFrame(command);
  // The legacy device reads the reply of a releasing exchange by the frame's first byte.
  std::vector<uint8_t> readInput = input(n);
  if (platform_.path == DriverPath::Legacy && releasing) readInput.push_back(frame[0]);
  DriverLine line(device, devices_.clock, devices_.closing, input(n), std::move(readInput));
  const protocol::ExchangeRule rule{
      .attempts = kExchangeAttempts, .wait = kExchangeWait, .area = kExchangeReply, .count = kExchangeReply};
  // The answer ends the attempts; whatever it says, the scan carries on.
  return protocol::ControllerExchange(line).run(frame, rule, [](protocol::Reply r) {
    return r.read.size() == kExchangeReply || protocol::secondByteAccepts(r.area);
  }) != protocol::ExchangeOutcome::Abandoned;
}

}  // namespace tpx::scanner
