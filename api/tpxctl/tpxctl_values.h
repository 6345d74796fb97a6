// What tpxctl reads from its command line and shows: settings by name, their values, raw
// frames and replies. Pure logic, no library call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::tpxctl {

enum class Key {
  ReportMode,
  Rotation,
  RightClick,
  DownSound,
  UpSound,
  Sounds,
  Sensitivity,
  RightClickTime,
  MeasureTime,
  MeasureDelay,
  Infocus,
  Outfocus,
  DoubleClickSpeed,
  DoubleClickArea,
};

struct KeyInfo {
  Key key;
  const char* name;
  const char* values;  // for help and error messages
};
const std::vector<KeyInfo>& keys();

struct Assignment {
  Key key;
  int value;
};
// "rotation=1", "report-mode=button", "sounds=on": the key and its value as the library
// takes it, or nullopt with a message that says what is wrong.
std::optional<Assignment> parseAssignment(std::string_view text, std::string& error);

// A plain decimal number within [min, max].
std::optional<int> parseNumber(std::string_view text, int min, int max);

const char* reportModeName(int mode);    // "desktop", "drawing", "button" or "unknown"
std::string rotationText(int rotation);  // "1 (90 degrees)"
const char* onOff(int flag);

// A frame given as text (without SOH and CR): 1 to 8 printable characters.
bool isFrameText(std::string_view text);
// Reply bytes for people: printable characters as they are, <SOH>, <CR>, <XX> for the rest.
std::string readableBytes(std::span<const uint8_t> bytes);
std::string hexBytes(std::span<const uint8_t> bytes);

}  // namespace tpx::tpxctl
