/*
 * Writes traces to stderr and syslog, and events to syslog alone, as one line built by eventText.
 */
#include "service_log.h"

#include <syslog.h>

#include <cstdio>

namespace tpx::service {

void SyslogServiceLog::trace(const std::string& line) {
  // The line is an argument, not the format, so a percent sign in it prints as it stands.
  std::fprintf(stderr, "%s\n", line.c_str());
  ::syslog(LOG_DEBUG, "%s", line.c_str());
}

void SyslogServiceLog::event(uint32_t id, const std::vector<std::string>& texts) {
  ::syslog(LOG_INFO, "%s", eventText(id, texts).c_str());
}

std::string eventText(uint32_t id, const std::vector<std::string>& texts) {
  std::string text = "event " + std::to_string(id) + ":";
  // Without texts the entry is just "event 107:".
  for (const std::string& t : texts) text += " [" + t + "]";
  return text;
}

}  // namespace tpx::service
