// The simulated touch controller's behaviour, without any I/O: its parameters, report mode
// and report format, the replies to every command frame, and the encoding of touch reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linearity.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::sim {

// How the controller sends its reports; the digit is the last character of its
// identification reply, which selects the host's protocol type.
enum class ReportFormat : uint8_t {
  FiveByteHighFirst,  // digit '0'
  FiveByteLowFirst,   // digit '1'
  TenByte,            // digit '2'
  FiveByteTurnedY,    // digit '3': Y is sent turned over (4095 - y)
};

enum class ReportMode : uint8_t {
  Drawing,   // "MS": reports stream while touched (the power-on mode)
  Button,    // "MP": one report per touch
  Inactive,  // "MI": no reports until "MS" or "MP"
};

// The word the driver expects when none is configured.
using protocol::kDefaultIdWord;
inline constexpr const char* kVersionText = "TPX SIM 6.3";

// The linearity table's parameters: entry e's x in kLinearityFirst + 2e, its y after it.
inline constexpr uint8_t kLinearityFirst = 0x10, kLinearityLast = 0x21;

// Factory defaults of the parameters the system uses.
uint16_t factoryDefault(uint8_t parameter);

class ControllerModel {
 public:
  explicit ControllerModel(std::string idWord = kDefaultIdWord, ReportFormat format = ReportFormat::FiveByteHighFirst);

  // Feeds bytes from the host; returns each complete command frame's text (the bytes
  // between SOH and CR) with the reply to send, in order. Bytes outside a frame, frames
  // longer than 16 bytes and frames broken by a new SOH are ignored, as a controller does.
  struct Exchange {
    std::string command;
    std::vector<uint8_t> reply;  // empty: no reply ("Z")
  };
  std::vector<Exchange> receive(const uint8_t* bytes, size_t count);

  // One report for a touch at (x, y), in the current format: the point the stored
  // linearity table makes of it (linearity.h), held to 0..4095.
  std::vector<uint8_t> encodeReport(int x, int y, bool touching, bool right) const;

  uint16_t parameter(uint8_t number) const { return params_[number]; }
  // Sets a parameter; a linearity table set so is applied from the next "PL" on.
  void setParameter(uint8_t number, uint16_t value) { params_[number] = value; }
  void restoreDefaults();
  // Milliseconds of press-and-hold before the right indicator comes on (parameter 02).
  int rightClickTimeMs() const { return (params_[0x02] >> 8) * 8; }

  ReportMode reportMode() const { return mode_; }
  ReportFormat format() const { return format_; }
  // The linearity table keeps its readings (their form in parameters 10 to 21 changes).
  void setFormat(ReportFormat f);
  const std::string& idWord() const { return idWord_; }
  void setIdWord(std::string word);

 private:
  std::vector<uint8_t> answer(const std::string& command);
  // "PL" (and the factory defaults): the linearity parameters become the table applied.
  void storeLinearity();
  // The table in parameters 10 to 21 as readings, and back, in the current format's form.
  GridReading readingOf(uint16_t vx, uint16_t vy) const;
  LinearityTable linearityParameters() const;
  void writeLinearity(const LinearityTable& readings);

  std::array<uint16_t, 256> params_{};
  LinearityTable linearity_{};
  ReportMode mode_ = ReportMode::Drawing;
  ReportFormat format_;
  std::string idWord_;
  std::vector<uint8_t> frame_;
  bool inFrame_ = false;
};

// The four framing bytes of the controller's unasked "iT" notice.
std::vector<uint8_t> noticeBytes();

bool parseFormatName(const std::string& name, ReportFormat& out);
const char* formatName(ReportFormat f);

}  // namespace tpx::sim
