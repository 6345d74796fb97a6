/*
 * Turns the text after the program name into a controller name, plus a point count for Linear, or
 * into an exit code. Parts are found by plain substring search, so their order on the line does
 * not matter.
 */
#include "command_line.h"

#include "tpx/protocol/registry_paths.h"

namespace tpx::tools {

namespace {

constexpr size_t kSerialNameChars = 13;  // "RS232_DEVICE" and one digit
constexpr size_t kUsbNameChars = 11;     // "USB_DEVICE" and one digit

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

std::variant<std::string, int> parseAnchoraCommandLine(std::string_view line) {
  // A line of blanks only becomes empty and then fails the prefix check.
  const size_t start = line.find_first_not_of(' ');
  line = start == std::string_view::npos ? std::string_view{} : line.substr(start);
  if (!contains(line, protocol::kSerialControllerPrefix) && !contains(line, protocol::kUsbControllerPrefix))
    return exit_code::kBadCommandLine;
  return std::string(line);
}

std::variant<LinearArguments, int> parseLinearCommandLine(std::string_view line) {
  LinearArguments args;
  if (contains(line, "-5"))
    args.pointCount = 5;
  else if (contains(line, "-9"))
    args.pointCount = 9;
  else
    return exit_code::kBadCommandLine;
  // "-9 RS232_DEVICE1" matches at 3 and yields "RS232_DEVICE1"; text after the 13 characters is
  // dropped, and a shorter rest is taken as it is.
  if (const size_t at = line.find(protocol::kSerialControllerPrefix); at != std::string_view::npos)
    args.controllerName = std::string(line.substr(at, kSerialNameChars));
  else if (const size_t usb = line.find(protocol::kUsbControllerPrefix); usb != std::string_view::npos)
    args.controllerName = std::string(line.substr(usb, kUsbNameChars));
  else
    return exit_code::kBadCommandLine;
  return args;
}

}  // namespace tpx::tools
