// The two ways the scan reaches a controller, as lines of the controller exchange: a COM
// port it probes itself, and the driver's raw pass-through for a controller number. Their
// waits are the scan's pause, which the program's close cuts short.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scan_io.h"
#include "tpx/protocol/controller_exchange.h"

namespace tpx::scanner {

// A line whose waits are the scan's pause; neither line says what waits for reading.
class PausedLine : public protocol::ControllerLine {
 public:
  bool wait(protocol::ExchangeWait duration) final;
  uint32_t waiting() final { return 0; }

 protected:
  explicit PausedLine(Pause& pause) : pause_(pause) {}
  ~PausedLine() = default;

 private:
  Pause& pause_;
};

// A probed port: the flush drops what was received, a read takes what has arrived.
class ProbeLine final : public PausedLine {
 public:
  ProbeLine(ProbePort& port, Pause& pause) : PausedLine(pause), port_(port) {}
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
  DriverLine(DriverHandle& device, Pause& pause, std::vector<uint8_t> prefix, std::vector<uint8_t> readInput)
      : PausedLine(pause), device_(device), prefix_(std::move(prefix)), readInput_(std::move(readInput)) {}
  void flush() override;
  bool write(std::span<const uint8_t> frame) override;
  uint32_t read(std::span<uint8_t> into) override;

 private:
  DriverHandle& device_;
  std::vector<uint8_t> prefix_;
  std::vector<uint8_t> readInput_;
};

}  // namespace tpx::scanner
