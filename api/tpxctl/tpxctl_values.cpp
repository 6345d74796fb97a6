/*
 * Turns the text of the command line into checked values and turns values and reply bytes back
 * into text. parseAssignment() splits KEY=VALUE, finds the key in the table of keys() and hands
 * the value to the parser for that key, so the callers that apply an assignment need no checks of
 * their own. Apart from that constant table the functions share no state, and bad input is
 * answered with nullopt or false, not with an exception.
 */
#include "tpxctl_values.h"

#include <cstdio>

namespace tpx::tpxctl {
namespace {

std::optional<int> parseFlag(std::string_view text) {
  if (text == "on" || text == "1" || text == "yes") return 1;
  if (text == "off" || text == "0" || text == "no") return 0;
  return std::nullopt;
}

std::optional<int> parseReportMode(std::string_view text) {
  if (text == "desktop" || text == "1") return 1;
  if (text == "drawing" || text == "2") return 2;
  if (text == "button" || text == "3") return 3;
  return std::nullopt;
}

// A rotation code 0 to 3, or the angle it stands for.
std::optional<int> parseRotation(std::string_view text) {
  const auto n = parseNumber(text, 0, 270);
  if (!n) return std::nullopt;
  // Codes are tried before angles, so 1, 2 and 3 are quarter turns and not degrees; 0 means the
  // same either way.
  if (*n <= 3) return n;
  // 180 gives code 2, while 45 is no multiple of 90 and is refused. The upper limit of 270 above
  // keeps the result within 3.
  if (*n % 90 == 0) return *n / 90;
  return std::nullopt;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// order is the order in the help. The ranges in the texts are only words: the limits that count
// are in parseAssignment(), and both must be changed together.
const std::vector<KeyInfo>& keys() {
  static const std::vector<KeyInfo> all = {
      {Key::ReportMode, "report-mode", "desktop, drawing or button (1 to 3)"},
      {Key::Rotation, "rotation", "0 to 3, or 0, 90, 180, 270 degrees"},
      {Key::RightClick, "right-click", "on or off"},
      {Key::DownSound, "down-sound", "on or off"},
      {Key::UpSound, "up-sound", "on or off"},
      {Key::Sounds, "sounds", "on or off (down and up sound together)"},
      {Key::Sensitivity, "sensitivity", "0 to 4"},
      {Key::RightClickTime, "right-click-time", "400 to 1272 milliseconds"},
      {Key::MeasureTime, "measure-time", "0 to 255"},
      {Key::MeasureDelay, "measure-delay", "0 to 255"},
      {Key::Infocus, "infocus", "0 to 255"},
      {Key::Outfocus, "outfocus", "0 to 255"},
      {Key::DoubleClickSpeed, "double-click-speed", "1 to 10 (x 100 ms)"},
      {Key::DoubleClickArea, "double-click-area", "1 to 6 (x 10 pixels)"},
  };
  return all;
}

std::optional<int> parseNumber(std::string_view text, int min, int max) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
  // overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    // Digits only: a sign, a space or a decimal point makes the whole text invalid.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<Assignment> parseAssignment(std::string_view text, std::string& error) {
  // The first "=" divides the text, so "rotation=1=2" has the value "1=2", which the rotation
  // parser refuses.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    error = "\"" + std::string(text) + "\" is not KEY=VALUE";
    return std::nullopt;
  }
  const std::string_view name = text.substr(0, eq), value = text.substr(eq + 1);
  for (const KeyInfo& k : keys()) {
    if (name != k.name) continue;
    std::optional<int> v;
    // Without a default, a compiler can warn about a Key that has no parser; such a key would
    // leave v empty and be reported as a bad value.
    switch (k.key) {
      case Key::ReportMode: v = parseReportMode(value); break;
      case Key::Rotation: v = parseRotation(value); break;
      case Key::RightClick:
      case Key::DownSound:
      case Key::UpSound:
      case Key::Sounds: v = parseFlag(value); break;
      case Key::Sensitivity: v = parseNumber(value, 0, 4); break;
      case Key::RightClickTime: v = parseNumber(value, 400, 1272); break;
      case Key::MeasureTime:
      case Key::MeasureDelay:
      case Key::Infocus:
      case Key::Outfocus: v = parseNumber(value, 0, 255); break;
      case Key::DoubleClickSpeed: v = parseNumber(value, 1, 10); break;
      case Key::DoubleClickArea: v = parseNumber(value, 1, 6); break;
    }
    if (!v) {
      error = "bad value \"" + std::string(value) + "\" for " + k.name + ": " + k.values;
      return std::nullopt;
    }
    // The value is already in the library's form: "rotation=90" comes out as Rotation with 1.
    return Assignment{k.key, *v};
  }
  error = "unknown key \"" + std::string(name) + "\"";
  return std::nullopt;
}

const char* reportModeName(int mode) {
  switch (mode) {
    case 1: return "desktop";
    case 2: return "drawing";
    case 3: return "button";
    default: return "unknown";
  }
}

std::string rotationText(int rotation) {
  // A code outside 0 to 3 is shown as it came instead of being turned into a meaningless angle.
  if (rotation < 0 || rotation > 3) return std::to_string(rotation) + " (unknown)";
  return std::to_string(rotation) + " (" + std::to_string(rotation * 90) + " degrees)";
}

const char* onOff(int flag) { return flag ? "on" : "off"; }

bool isFrameText(std::string_view text) {
  // Eight characters at most, and none outside printable ASCII, so SOH and CR cannot be typed into
  // the frame's text.
  if (text.empty() || text.size() > 8) return false;
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The bytes 01 4F 0D become "<SOH>O<CR>". A "<" in the reply is printed as it is, so hexBytes() is
// the unambiguous form.
std::string readableBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    char hex[8];
    if (b == 0x01)
      text += "<SOH>";
    else if (b == 0x0D)
      text += "<CR>";
    else if (b >= 0x20 && b <= 0x7E)
      text += static_cast<char>(b);
    else {
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      text += hex;
    }
  }
  return text;
}

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    // Two digits and the closing zero need three bytes.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

}  // namespace tpx::tpxctl
