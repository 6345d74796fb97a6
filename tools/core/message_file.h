// The message file of the calibration tools: a font factor and six texts.
//
//   5                                   <- font factor (a number above 8 gives 2)
//   Touch the flash point ...           <- messages 1 to 6, one a line; a line longer
//   ...                                    than 127 characters is split and its rest is
//                                          the next message; lines after the sixth are
//                                          ignored
// Read as a C program reads it with "%d\n" and six line reads into 128-byte buffers.
#pragma once

#include <array>
#include <istream>
#include <optional>
#include <string>

namespace tpx::tools {

inline constexpr int kMessageCount = 6;
// A message holds at most this many characters (a 128-byte buffer with its zero).
inline constexpr size_t kMessageChars = 127;
// A file longer than this is not read past it (a message file is a few hundred bytes).
inline constexpr size_t kMaxMessageFileBytes = 64 * 1024;

inline constexpr int kDefaultFontFactor = 3;

struct Messages {
  int fontFactor = kDefaultFontFactor;  // text height and width are 10 times this
  std::array<std::string, kMessageCount> text;
};

enum class Tool { Anchora, Linear };

// The built-in texts and factor, used when the tool's message file does not exist.
Messages builtInMessages(Tool tool);
// The file name each tool looks for in the current folder.
const char* messageFileName(Tool tool);

// Reads a message file. Nothing when it ends before the sixth message (the format error).
// Line ends ("\n", "\r\n") are not kept. A first item that is not a number, or a number of 0
// or below, leaves the default factor; a number that is not a number is not consumed, so
// the messages start at it.
std::optional<Messages> readMessageFile(std::istream& in);

// The countdown line: message 6, a blank and the half-seconds left, cut to kMessageChars
// characters by shortening the message, never the number.
std::string countdownLine(const std::string& message6, int halvesLeft);

}  // namespace tpx::tools
