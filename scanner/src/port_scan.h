// The scan, start to end, on the store and the devices it is given:
//  1. takes every port the driver holds away from it (the controller told to stay quiet,
//     the driver's port closed, the device key's COMPORT cleared);
//  2. probes each listed port itself ("Z", then up to three "R" answered by SOH '0' CR);
//  3. hands each controller found to the driver (COMPORT of the device key, the driver
//     attached to the port, the report-mode command matching the driver's mode),
// showing a text after each port and a final text. It stops at the maximum of controllers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan_io.h"
#include "scan_setup.h"
#include "tpx/platform/events/clock.h"
#include "tpx/platform/store/registry.h"

namespace tpx::scanner {

struct ScanDevices {
  PortOpener& ports;
  DriverOpener& driver;
  // The scan's waits are on `clock`; `closing` set (the program closing) ends one at once,
  // and the scan with it.
  Clock& clock;
  Latch& closing;
  TextSink& sink;
};

// Timing of the scan, fixed by what the controllers and the driver need.
inline constexpr std::chrono::milliseconds kAfterReset{50};  // after "Z", before the line is cleared
inline constexpr std::chrono::milliseconds kProbeWait{500};  // after each "R"
inline constexpr int kProbeAttempts = 3;
inline constexpr std::chrono::milliseconds kExchangeWait{50};  // between a frame and its reply
inline constexpr int kExchangeAttempts = 10;

// What a front end needs to run a scan: the store, the decisions made at start and the
// devices. The front end adds its clock, its closing latch and its text sink.
struct ScanPlan {
  reg::Registry& registry;
  Platform platform;
  std::vector<std::string> portNames;
  PortOpener& ports;
  DriverOpener& driver;
  bool autoClose = false;
};

class PortScan {
 public:
  // `ports`: the names from listPorts, at most kMaxPorts.
  PortScan(reg::Registry& registry, const Platform& platform, std::vector<std::string> ports, ScanDevices devices);
  PortScan(const ScanPlan& plan, Clock& clock, Latch& closing, TextSink& sink)
      : PortScan(plan.registry, plan.platform, plan.portNames, {plan.ports, plan.driver, clock, closing, sink}) {}

  // The text to show before the scan starts.
  std::string firstText() const;
  // Runs the three steps. False when the program closed first (`closing` was set): the
  // scan ends where it was, without a final text; any port it had open is closed.
  bool run();

 private:
  enum class Probe : uint8_t { Found, NoDevice, Stopped };

  bool releaseDriverPorts();
  Probe probe(const std::string& name);
  bool handOver(size_t slot, const std::string& name);
  bool exchange(DriverHandle& device, uint8_t n, std::string_view command, bool releasing);
  // A request's input: the controller number first on the NT path, then `rest`.
  std::vector<uint8_t> input(uint8_t n, std::span<const uint8_t> rest = {}) const;
  const char* deviceName() const;

  reg::Registry& registry_;
  Platform platform_;
  std::vector<std::string> ports_;
  ScanDevices devices_;
};

}  // namespace tpx::scanner
