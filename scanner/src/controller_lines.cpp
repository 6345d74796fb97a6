/*
 * Carries out the steps of a controller exchange on a probed port or as driver requests; both
 * writes return true whatever happened, so a lost frame shows only as a missing reply.
 */
#include "controller_lines.h"

#include "tpx/protocol/control_codes.h"

namespace tpx::scanner {
// The latch's wait returns true when closing was set, hence the negation: false tells the exchange
// to abandon.
bool PausedLine::wait(protocol::ExchangeWait duration) { return !closing_.waitUntil(clock_, clock_.now() + duration); }

void ProbeLine::flush() { port_.discardInput(); }

bool ProbeLine::write(std::span<const uint8_t> frame) {
  port_.write(frame);
  return true;
}

uint32_t ProbeLine::read(std::span<uint8_t> into) { return static_cast<uint32_t>(port_.read(into)); }

void DriverLine::flush() { device_.request(protocol::touchCode(protocol::kFlushReadBuffer), prefix_, {}); }

bool DriverLine::write(std::span<const uint8_t> frame) {
  std::vector<uint8_t> in = prefix_;
  in.insert(in.end(), frame.begin(), frame.end());
  device_.request(protocol::touchCode(protocol::kWriteBuffer), in, {});
  return true;
}

uint32_t DriverLine::read(std::span<uint8_t> into) {
  return device_.request(protocol::touchCode(protocol::kReadBuffer), readInput_, into);
}

}  // namespace tpx::scanner
