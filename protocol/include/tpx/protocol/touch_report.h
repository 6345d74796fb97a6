// The controller's touch reports on the wire, in their two formats: the field layout the
// driver's decoder reads, and the encoder the simulated controller and the tests build
// reports with.
//
// Five bytes: a status byte with bit 7 set (bit 6 touching, bit 4 the low group of each
// field first, bit 0 the controller's right-click), then X and Y as 14-bit fields of two
// 7-bit groups each (bit 7 clear); a 12-bit position stands in bits 13 to 2 of its field.
// Ten bytes: 0x55 'T', a status byte with bit 7 set (bits 0-1 touching, bit 2 lifted, bit 3
// right-click), X and Y as 16-bit little-endian values of 0 to 4095, two zero bytes and a
// check byte (0xAA plus the eight bytes before it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpx::protocol {

inline constexpr size_t kFiveByteReportLength = 5, kTenByteReportLength = 10;

// Five-byte reports.
inline constexpr uint8_t kReportStart = 0x80;  // bit 7: starts a report; clear in its other bytes
inline constexpr uint8_t kFiveByteTouching = 0x40;
inline constexpr uint8_t kFiveByteLowGroupFirst = 0x10;
inline constexpr uint8_t kFiveByteRight = 0x01;
inline constexpr uint8_t kGroupBits = 0x7F;
inline constexpr int kGroupWidth = 7;
inline constexpr int kFieldShift = 2;  // a position's place in its field

// Ten-byte reports.
inline constexpr uint8_t kTenByteLead = 0x55;          // 'U'
inline constexpr uint8_t kTenByteSecond = 0x54;        // 'T'
inline constexpr uint8_t kTenByteTouching = 0x01;      // what a controller sends
inline constexpr uint8_t kTenByteTouchingBits = 0x03;  // either bit counts
inline constexpr uint8_t kTenByteLifted = 0x04;
inline constexpr uint8_t kTenByteRight = 0x08;
inline constexpr uint8_t kTenByteHighMax = 0x0F;  // a position's high byte: 12 bits in all
inline constexpr uint8_t kTenByteCheckStart = 0xAA;
inline constexpr uint16_t kMaxReportPosition = 4095;

// A field's value from its two groups, in the order the status byte gives.
constexpr uint16_t fiveByteField(uint8_t first, uint8_t second, bool lowGroupFirst) {
  const uint8_t low = lowGroupFirst ? first : second;
  const uint8_t high = lowGroupFirst ? second : first;
  return static_cast<uint16_t>(((high & kGroupBits) << kGroupWidth) | (low & kGroupBits));
}

// A five-byte report of position (x, y), each 0 to 4095.
constexpr std::array<uint8_t, kFiveByteReportLength> fiveByteReport(uint16_t x, uint16_t y, bool touching, bool right,
                                                                    bool lowGroupFirst) {
  const int fx = x << kFieldShift, fy = y << kFieldShift;
  const auto low = [](int field) { return static_cast<uint8_t>(field & kGroupBits); };
  const auto high = [](int field) { return static_cast<uint8_t>((field >> kGroupWidth) & kGroupBits); };
  const auto status = static_cast<uint8_t>(kReportStart | (touching ? kFiveByteTouching : 0) |
                                           (lowGroupFirst ? kFiveByteLowGroupFirst : 0) | (right ? kFiveByteRight : 0));
  if (lowGroupFirst) return {status, low(fx), high(fx), low(fy), high(fy)};
  return {status, high(fx), low(fx), high(fy), low(fy)};
}

// A ten-byte report of position (x, y), each 0 to 4095; not touching means lifted.
constexpr std::array<uint8_t, kTenByteReportLength> tenByteReport(uint16_t x, uint16_t y, bool touching, bool right) {
  std::array<uint8_t, kTenByteReportLength> r = {
      kTenByteLead,
      kTenByteSecond,
      static_cast<uint8_t>(kReportStart | (touching ? kTenByteTouching : kTenByteLifted) | (right ? kTenByteRight : 0)),
      static_cast<uint8_t>(x & 0xFF),
      static_cast<uint8_t>(x >> 8),
      static_cast<uint8_t>(y & 0xFF),
      static_cast<uint8_t>(y >> 8),
      0x00,
      0x00,
      0x00};
  uint8_t sum = kTenByteCheckStart;
  for (size_t i = 0; i + 1 < r.size(); ++i) sum = static_cast<uint8_t>(sum + r[i]);
  r.back() = sum;
  return r;
}

}  // namespace tpx::protocol
