// Frames a controller's byte stream into touch reports (five-byte or ten-byte format),
// passes reply bytes on to the response queue, and watches the replies for the
// controller's "iT" notice. Pure logic: no locks, no allocation, never blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "touch_sample.h"

namespace tpx::driver {

// Framing state of one device slot; survives between chunks.
struct FramingState {
  std::array<uint8_t, 10> buffer{};
  uint8_t position = 0;
  uint8_t notice = 0;     // 0, 0x01, 0x69, 0x54: progress through SOH 'i' 'T' CR
  uint8_t passState = 0;  // ten-byte format: 0 none, 1 a 0x55 block, 3 a SOH reply
  uint8_t passCount = 0;
};

class DecoderSink {
 public:
  virtual void completeReport(const TouchSample& sample) = 0;
  virtual void queueResponseByte(uint8_t byte) = 0;
  virtual void raiseModeRestore() = 0;

 protected:
  ~DecoderSink() = default;
};

// Protocol type 2 selects the ten-byte format; every other type the five-byte format.
inline bool usesTenByteReports(uint8_t protocolType) { return protocolType == 2; }

void feed(FramingState& state, uint8_t protocolType, std::span<const uint8_t> bytes, DecoderSink& sink);

// The five bytes written to the response queue for a report while reporting is disabled.
std::array<uint8_t, 5> rawReportForm(const TouchSample& sample);

// Decodes one complete five-byte report (byte 0 has bit 7 set; bytes 1 to 4 have it clear).
TouchSample decodeFiveByteReport(std::span<const uint8_t, 5> bytes);

}  // namespace tpx::driver
