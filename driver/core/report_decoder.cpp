/*
 * Cuts the controller's byte stream into touch reports and responses. feed passes each byte to the
 * framer for the protocol type, and FramingState keeps the partial report between calls, so a
 * report may be split over several of them. Finished reports are decoded into a TouchSample for
 * the sink, while bytes taken as responses are queued there one by one. rawReportForm goes the
 * other way and writes a sample as five bytes.
 */
#include "report_decoder.h"

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/touch_report.h"

namespace tpx::driver {
namespace {

using namespace protocol;  // the controller's wire facts

// Bits 13 to 3 of the field as an 11-bit two's-complement number s; 2 * s + 2048.
uint16_t captureValue(uint16_t field) {
  int s = (field >> 3) & 0x7FF;
  // Sign extension from bit 10: field 0x2000 gives s = -1024 and the result 0, field 0 gives 2048,
  // and field 0x1FF8 gives s = 1023 and 4094.
  if (s & 0x400) s -= 0x800;
  return static_cast<uint16_t>(2 * s + 2048);
}

// Looks for kSoh, 'i', 'T', kCr in a row; notice holds the last byte matched, and a mismatch sets
// it back to 0. Report bytes do not come here, so a report in between leaves the progress alone.
void watchNotice(FramingState& st, uint8_t b, DecoderSink& sink) {
  switch (st.notice) {
    case 0:
      if (b == kSoh) st.notice = kSoh;
      return;
    case kSoh: st.notice = b == 'i' ? uint8_t{'i'} : uint8_t{0}; return;
    case 'i': st.notice = b == 'T' ? uint8_t{'T'} : uint8_t{0}; return;
    default:  // 'T'
      st.notice = 0;
      if (b == kCr) sink.raiseModeRestore();
      return;
  }
}

void feedFiveByte(FramingState& st, uint8_t b, DecoderSink& sink) {
  if (b & kReportStart) {
    // A byte with bit 7 set always starts a report, dropping any partial one.
    st.buffer[0] = b;
    st.position = 1;
    return;
  }
  if (st.position == 0) {
    if (b == 0x00) return;
    sink.queueResponseByte(b);
    watchNotice(st, b, sink);
    return;
  }
  st.buffer[st.position] = b;
  if (st.position < 4) {
    ++st.position;
    return;
  }
  st.position = 0;
  sink.completeReport(decodeFiveByteReport(std::span<const uint8_t, 5>(st.buffer.data(), 5)));
}

TouchSample decodeTenByteReport(const std::array<uint8_t, 10>& r) {
  TouchSample s;
  s.format = ReportFormat::TenByte;
  const uint8_t status = r[2];
  s.x = static_cast<uint16_t>(r[4] * 256 + r[3]);
  s.y = static_cast<uint16_t>(r[6] * 256 + r[5]);
  if (s.x > kMaxReportPosition) s.x = kMaxReportPosition;
  if (s.y > kMaxReportPosition) s.y = kMaxReportPosition;
  // Touching and lifted are read separately here, whereas a five-byte report derives lifted from
  // touching.
  s.touching = (status & kTenByteTouchingBits) != 0;
  s.lifted = (status & kTenByteLifted) != 0;
  s.right = (status & kTenByteRight) != 0;
  s.captureX = s.x;
  s.captureY = s.y;
  s.raw = r;
  return s;
}

void feedTenByte(FramingState& st, uint8_t b, DecoderSink& sink) {
  auto restart = [&] {
    st.buffer[0] = kTenByteLead;
    st.position = 1;
  };
  auto store = [&] { st.buffer[st.position++] = b; };

  switch (st.position) {
    case 0:
      // While a block is being forwarded, even kTenByteLead passes as data. The block ends at its
      // tenth byte, or earlier at kCr if kSoh began it (passState 3).
      if (st.passState != 0) {
        sink.queueResponseByte(b);
        ++st.passCount;
        if ((st.passState == 3 && b == kCr) || st.passCount >= 10) st.passState = 0;
      } else if (b == kTenByteLead) {
        restart();
      } else if (b == kSoh) {
        sink.queueResponseByte(b);
        st.passState = 3;
        st.passCount = 1;
      }
      return;
    case 1:
      if (b == kTenByteSecond) {
        store();
      } else if (b == kTenByteLead) {
        restart();
      } else {
        // A block that began with 0x55 but is no report: forward it, up to 10 bytes.
        sink.queueResponseByte(kTenByteLead);
        sink.queueResponseByte(b);
        st.passState = 1;
        // Both bytes just queued count, so eight more follow, whatever their values.
        st.passCount = 2;
        st.position = 0;
      }
      return;
    case 2:
      if (b & kReportStart)
        store();
      else if (b == kTenByteLead)
        restart();
      else
        st.position = 0;
      return;
    // The low position bytes may have any value, so kTenByteLead does not restart the report here.
    case 3:
    case 5:
    case 7: store(); return;
    case 4:
    case 6:
      if (b <= kTenByteHighMax)
        store();
      else if (b == kTenByteLead)
        restart();
      else
        st.position = 0;
      return;
    case 8:
      if (b == 0x00)
        store();
      else if (b == kTenByteLead)
        restart();
      else
        st.position = 0;
      return;
    default:  // 9: the check byte completes the report; it is not examined
      st.buffer[9] = b;
      st.position = 0;
      sink.completeReport(decodeTenByteReport(st.buffer));
      return;
  }
}

}  // namespace

TouchSample decodeFiveByteReport(std::span<const uint8_t, 5> r) {
  TouchSample s;
  s.format = ReportFormat::FiveByte;
  const uint8_t status = r[0];
  const bool lowFirst = (status & kFiveByteLowGroupFirst) != 0;
  const uint16_t fx = fiveByteField(r[1], r[2], lowFirst);
  const uint16_t fy = fiveByteField(r[3], r[4], lowFirst);
  s.x = static_cast<uint16_t>(fx >> kFieldShift);
  s.y = static_cast<uint16_t>(fy >> kFieldShift);
  s.touching = (status & kFiveByteTouching) != 0;
  s.lifted = !s.touching;
  s.right = (status & kFiveByteRight) != 0;
  s.captureX = captureValue(fx);
  s.captureY = captureValue(fy);
  for (size_t i = 0; i < 5; ++i) s.raw[i] = r[i];
  return s;
}

void feed(FramingState& state, uint8_t protocolType, std::span<const uint8_t> bytes, DecoderSink& sink) {
  // Both framers use the same position and buffer, so the protocol type may change only between
  // reports.
  const bool tenByte = usesTenByteReports(protocolType);
  for (const uint8_t b : bytes) {
    if (tenByte)
      feedTenByte(state, b, sink);
    else
      feedFiveByte(state, b, sink);
  }
}

std::array<uint8_t, 5> rawReportForm(const TouchSample& s) {
  if (s.format == ReportFormat::TenByte) {
    // The low five bits go first, moved to bits 2 to 6, then the upper seven: x = 564 becomes
    // 0x50, 0x11.
    return {static_cast<uint8_t>(s.touching ? 0xD8 : 0x98), static_cast<uint8_t>((s.x & 0x1F) << 2),
            static_cast<uint8_t>(s.x >> 5), static_cast<uint8_t>((s.y & 0x1F) << 2), static_cast<uint8_t>(s.y >> 5)};
  }
  const uint8_t status = static_cast<uint8_t>(s.raw[0] & ~kFiveByteRight);
  if (status & kFiveByteLowGroupFirst) return {status, s.raw[1], s.raw[2], s.raw[3], s.raw[4]};
  // Swaps each pair and sets the flag to match, so both branches give the low group first.
  return {static_cast<uint8_t>(status | kFiveByteLowGroupFirst), s.raw[2], s.raw[1], s.raw[4], s.raw[3]};
}

}  // namespace tpx::driver
