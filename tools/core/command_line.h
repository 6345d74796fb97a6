// The command lines of the calibration tools and the exit codes of all three tools.
// A command line is the text after the program name (its arguments joined by blanks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tpx::tools {

// Exit codes (the process status is the code modulo 256: -30 is 226).
namespace exit_code {
inline constexpr int kNormal = 0;  // every normal end; also: the window cannot be made
inline constexpr int kAlreadyRunning = -30;
inline constexpr int kMessageFileFormat = -10;
inline constexpr int kBadCommandLine = -1;  // Linear: also "no controller at all"
inline constexpr int kNoSuchController = -3;
inline constexpr int kCannotOpen = -4;
inline constexpr int kNoDisplayNumber = -5;
inline constexpr int kNoBasePoint = -2;
inline constexpr int kNoCalibrationMode = -20;  // Linear: "CR" never accepted
}  // namespace exit_code

// Anchora: the controller name is the whole line after leading blanks, compared later byte
// for byte (a trailing blank or lower case finds no controller). Exit code -1 when the line
// holds neither "RS232_DEVICE" nor "USB_DEVICE".
std::variant<std::string, int> parseAnchoraCommandLine(std::string_view line);

struct LinearArguments {
  uint8_t pointCount = 9;
  std::string controllerName;
  bool operator==(const LinearArguments&) const = default;
};
// Linear: "-5" or "-9" (5 when both) and the 13 characters from "RS232_DEVICE" (or, without
// it, the 11 from "USB_DEVICE") anywhere on the line. Exit code -1 when a part is missing.
std::variant<LinearArguments, int> parseLinearCommandLine(std::string_view line);

}  // namespace tpx::tools
