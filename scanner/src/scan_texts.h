// The texts the scanner shows, each one whole: one line per port, then the closing lines.
// Texts grow with the ports and their names; nothing is cut.
#pragma once

#include <string>
#include <vector>

namespace tpx::scanner {

enum class PortState : uint8_t {
  Waiting,    // further down the list
  Detecting,  // probed next
  Found,      // a controller answered
  NoDevice,   // nothing answered
};

// "COM3: found a device.\r\n". Control characters of a name (from the store) are shown
// escaped, so a name cannot forge lines or drive a terminal.
std::string portLine(const std::string& name, PortState state);

// The first text shows this many ports at most.
inline constexpr size_t kFirstTextPorts = 4;

// The text shown while the scan starts: the first port detecting, the next three waiting.
std::string firstText(const std::vector<std::string>& ports);

// The text after port `probed`: the ports up to it as found or not, the next one
// detecting, the rest waiting.
std::string progressText(const std::vector<std::string>& ports, const std::vector<bool>& found, size_t probed);

// The final text: every port up to `last` as found or not, then either the lines saying the
// maximum was reached (maximumReached) or "Finished to scan", then the closing line.
std::string finalText(const std::vector<std::string>& ports, const std::vector<bool>& found, size_t last,
                      bool maximumReached, unsigned maximum);

}  // namespace tpx::scanner
