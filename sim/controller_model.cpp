#include "controller_model.h"

#include <algorithm>
#include <cstdio>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/touch_report.h"

namespace tpx::sim {
namespace {

using protocol::kCr;
using protocol::kSoh;
constexpr size_t kMaxFrame = 16;

std::vector<uint8_t> wrap(const std::string& text) { return protocol::commandFrame(text); }

const std::vector<uint8_t>& ack() {
  static const std::vector<uint8_t> a = wrap("0");
  return a;
}

const std::vector<uint8_t>& refusal() {
  static const std::vector<uint8_t> r = wrap("1");
  return r;
}

// Upper-case hexadecimal digits only, as the frames carry them.
bool parseHex(const std::string& text, uint32_t& out) {
  out = 0;
  if (text.empty()) return false;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    out = out * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

}  // namespace

uint16_t factoryDefault(uint8_t p) {
  switch (p) {
    case 0x02: return 0x7D00;  // right-click time 125 x 8 ms = 1000 ms
    case 0x99: return 0x0A05;  // measure time 10, in-focus 5
    case 0x9B: return 0x0020;  // out-focus 32
    case 0x9C: return 0x0200;  // touch sensitivity 2
    case 0x9D: return 0x0008;  // measure delay 8
    case 0x9E: return 0x0000;  // display assignment: none
    default: break;
  }
  return 0;
}

ControllerModel::ControllerModel(std::string idWord, ReportFormat format) : format_(format) {
  setIdWord(std::move(idWord));
  restoreDefaults();
}

void ControllerModel::restoreDefaults() {
  for (int p = 0; p < 256; ++p) params_[static_cast<size_t>(p)] = factoryDefault(static_cast<uint8_t>(p));
  // The factory table: each entry's reading is its own target, so it changes nothing.
  writeLinearity(linearityTargets());
  storeLinearity();
}

void ControllerModel::setFormat(ReportFormat f) {
  // The table keeps its readings; their form in the parameters follows the format.
  const LinearityTable readings = linearityParameters();
  format_ = f;
  writeLinearity(readings);
  storeLinearity();
}

// Five-byte formats keep a table value as the capture of a report's field gives it: the
// reading's offset from the centre, (reading & ~1) with bit 11 turned over; the turned-Y
// format keeps Y as it sends it, turned over. Ten-byte reports carry the reading itself.
GridReading ControllerModel::readingOf(uint16_t vx, uint16_t vy) const {
  if (format_ == ReportFormat::TenByte) return {vx, vy};
  const int x = vx ^ 0x800, y = vy ^ 0x800;
  // A turned-over Y lost its low bit after the turn: an even reading comes back exactly.
  return {x & 0xFFF, format_ == ReportFormat::FiveByteTurnedY ? 4094 - (y & 0xFFF) : y & 0xFFF};
}

LinearityTable ControllerModel::linearityParameters() const {
  LinearityTable t;
  for (size_t e = 0; e < t.size(); ++e)
    t[e] = readingOf(params_[kLinearityFirst + 2 * e], params_[kLinearityFirst + 2 * e + 1]);
  return t;
}

void ControllerModel::writeLinearity(const LinearityTable& readings) {
  for (size_t e = 0; e < readings.size(); ++e) {
    int x = readings[e].x, y = readings[e].y;
    if (format_ != ReportFormat::TenByte) {
      if (format_ == ReportFormat::FiveByteTurnedY) y = 4095 - y;
      x = (x & 0xFFE) ^ 0x800;
      y = (y & 0xFFE) ^ 0x800;
    }
    params_[kLinearityFirst + 2 * e] = static_cast<uint16_t>(x);
    params_[kLinearityFirst + 2 * e + 1] = static_cast<uint16_t>(y);
  }
}

void ControllerModel::storeLinearity() { linearity_ = linearityParameters(); }

void ControllerModel::setIdWord(std::string word) {
  word.resize(8, ' ');
  idWord_ = std::move(word);
}

std::vector<ControllerModel::Exchange> ControllerModel::receive(const uint8_t* bytes, size_t count) {
  std::vector<Exchange> out;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b == kSoh) {  // a new frame starts; an unfinished one is dropped
      inFrame_ = true;
      frame_.clear();
    } else if (!inFrame_) {
      continue;
    } else if (b == kCr) {
      inFrame_ = false;
      std::string command(frame_.begin(), frame_.end());
      out.push_back({command, answer(command)});
    } else if (frame_.size() >= kMaxFrame) {
      inFrame_ = false;  // over-long: not a frame of ours
    } else {
      frame_.push_back(b);
    }
  }
  return out;
}

std::vector<uint8_t> ControllerModel::answer(const std::string& c) {
  if (c == "Z") return {};
  if (c == "PL") {
    storeLinearity();
    return ack();
  }
  if (c == "R" || c == "CR" || c == "iH1") return ack();
  if (c == "MS" || c == "MP" || c == "MI") {
    mode_ = c == "MS" ? ReportMode::Drawing : c == "MP" ? ReportMode::Button : ReportMode::Inactive;
    return ack();
  }
  if (c == "RD") {
    restoreDefaults();
    return ack();
  }
  if (c == "OI") return wrap(kVersionText);
  if (c == "Uu") {
    std::vector<uint8_t> id(idWord_.begin(), idWord_.end());
    id.push_back('0');
    id.push_back(static_cast<uint8_t>('0' + static_cast<int>(format_)));
    return id;
  }
  uint32_t p = 0, v = 0;
  if (c.size() == 4 && c.compare(0, 2, "GP") == 0 && parseHex(c.substr(2), p)) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", params_[p]);
    return wrap(digits);
  }
  if (c.size() == 8 && c.compare(0, 2, "SP") == 0 && parseHex(c.substr(2, 2), p) && parseHex(c.substr(4), v)) {
    params_[p] = static_cast<uint16_t>(v);
    return ack();
  }
  return refusal();
}

std::vector<uint8_t> ControllerModel::encodeReport(int touchX, int touchY, bool touching, bool right) const {
  const auto [x, corrected] = applyLinearity(linearity_, touchX, touchY);
  int y = corrected;
  if (format_ == ReportFormat::TenByte) {
    const auto r = protocol::tenByteReport(static_cast<uint16_t>(x), static_cast<uint16_t>(y), touching, right);
    return {r.begin(), r.end()};
  }
  if (format_ == ReportFormat::FiveByteTurnedY) y = 4095 - y;
  const auto r = protocol::fiveByteReport(static_cast<uint16_t>(x), static_cast<uint16_t>(y), touching, right,
                                          format_ == ReportFormat::FiveByteLowFirst);
  return {r.begin(), r.end()};
}

std::vector<uint8_t> noticeBytes() { return {kSoh, 'i', 'T', kCr}; }

bool parseFormatName(const std::string& name, ReportFormat& out) {
  for (auto f : {ReportFormat::FiveByteHighFirst, ReportFormat::FiveByteLowFirst, ReportFormat::TenByte,
                 ReportFormat::FiveByteTurnedY}) {
    if (name == formatName(f)) {
      out = f;
      return true;
    }
  }
  if (name == "five-byte") {
    out = ReportFormat::FiveByteHighFirst;
    return true;
  }
  return false;
}

const char* formatName(ReportFormat f) {
  switch (f) {
    case ReportFormat::FiveByteHighFirst: return "five-byte-high-first";
    case ReportFormat::FiveByteLowFirst: return "five-byte-low-first";
    case ReportFormat::TenByte: return "ten-byte";
    case ReportFormat::FiveByteTurnedY: return "five-byte-turned-y";
  }
  return "?";
}

}  // namespace tpx::sim
