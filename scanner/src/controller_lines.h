// The two ways the scan reaches a controller, as lines of the controller exchange: a COM
// port it probes itself, and the driver's raw pass-through for a controller number. Their
// waits are on the scan's clock, and the program's close cuts them short.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scan_io.h"
#include "tpx/platform/events/clock.h"
#include "tpx/protocol/controller_exchange.h"

namespace tpx::scanner {

// A line whose waits are on the scan's clock, cut short when the program closes; neither
// line says what waits for reading.
class PausedLine : public protocol::ControllerLine {
 public:
  bool wait(protocol::ExchangeWait duration) final;
  uint32_t waiting() final { return 0; }

 protected:
  PausedLine(Clock& clock, Latch& closing) : clock_(clock), closing_(closing) {}
  ~PausedLine() = default;

 private:
  Clock& clock_;
  Latch& closing_;
};

// A probed port: the flush drops what was received, a read takes what has arrived.
class ProbeLine final : public PausedLine {
 public:
  ProbeLine(ProbePort& port, Clock& clock, Latch& closing) : PausedLine(clock, closing), port_(port) {}
  void flush() override;
  bool write(std::span<const uint8_t> frame) override;
  uint32_t read(std::span<uint8_t> into) override;

 private:
  ProbePort& port_;
};

// Controller n on the driver's control device. Each request's input starts with `n` on the
// NT path; the legacy device takes none, and may want a byte after it in a read's input.
class DriverLine final : public PausedLine {
 public:
  DriverLine(DriverHandle& device, Clock& clock, Latch& closing, std::vector<uint8_t> prefix,
             std::vector<uint8_t> readInput)
      : PausedLine(clock, closing), device_(device), prefix_(std::move(prefix)), readInput_(std::move(readInput)) {}
  void flush() override;
  bool write(std::span<const uint8_t> frame) override;
  uint32_t read(std::span<uint8_t> into) override;

 private:
  DriverHandle& device_;
  std::vector<uint8_t> prefix_;
  std::vector<uint8_t> readInput_;
};

}  // namespace tpx::scanner
