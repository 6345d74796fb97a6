/*
 * Builds the scanner's texts from the port list and the results so far, keeping no state between
 * calls. Each call produces the complete text again, so a caller replaces what it showed before.
 * Progress and final texts begin with the same result lines from probedLines and differ in what
 * follows them.
 */
#include "scan_texts.h"

#include <algorithm>

#include "tpx/platform/printable.h"

namespace tpx::scanner {

namespace {

constexpr const char* kFinished = "Finished to scan\r\n";
constexpr const char* kClosing = "\r\nSelect close(x) to exit the program.\r\n";

std::string probedLines(const std::vector<std::string>& ports, const std::vector<bool>& found, size_t last) {
  std::string text;
  // The index `last` is included: 1 gives two lines, and 0 still gives one if there is a port. An
  // index past the ports is harmless, but `found` is read unchecked and needs an entry for each
  // line produced.
  for (size_t k = 0; k <= last && k < ports.size(); ++k)
    text += portLine(ports[k], found[k] ? PortState::Found : PortState::NoDevice);
  return text;
}

}  // namespace

std::string portLine(const std::string& name, PortState state) {
  const char* tail = state == PortState::Found       ? ": found a device.\r\n"
                     : state == PortState::NoDevice  ? ": no device.\r\n"
                     : state == PortState::Detecting ? ": detecting...\r\n"
                                                     : ":\r\n";
  return printable(name) + tail;
}

std::string firstText(const std::vector<std::string>& ports) {
  std::string text;
  const size_t shown = std::min(ports.size(), kFirstTextPorts);
  for (size_t k = 0; k < shown; ++k) text += portLine(ports[k], k == 0 ? PortState::Detecting : PortState::Waiting);
  return text;
}

std::string progressText(const std::vector<std::string>& ports, const std::vector<bool>& found, size_t probed) {
  std::string text = probedLines(ports, found, probed);
  // With four ports and probed = 1, ports 0 and 1 show results, port 2 is detecting and port 3 is
  // waiting. The kFirstTextPorts limit does not apply here, so a longer list appears in full from
  // the first progress text on.
  for (size_t k = probed + 1; k < ports.size(); ++k)
    text += portLine(ports[k], k == probed + 1 ? PortState::Detecting : PortState::Waiting);
  return text;
}

std::string finalText(const std::vector<std::string>& ports, const std::vector<bool>& found, size_t last,
                      bool maximumReached, unsigned maximum) {
  std::string text = probedLines(ports, found, last);
  if (maximumReached) {
    const std::string m = std::to_string(maximum);
    text += "Had found " + m + " devices.\r\n" + "Max supported Devices-->" + m + "\r\n";
  } else {
    text += kFinished;
  }
  return text + kClosing;
}

}  // namespace tpx::scanner
