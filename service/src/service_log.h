// Where the service's traces and event-log entries go: a seam, so tests read them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::service {

class ServiceLog {
 public:
  virtual ~ServiceLog() = default;
  // One trace line, complete ("[Halvane Service](1234): Entering ..."), without a newline.
  virtual void trace(const std::string& line) = 0;
  // One information entry of the event log: its id and insertion strings, in order.
  virtual void event(uint32_t id, const std::vector<std::string>& texts) = 0;
};

// Traces to stderr and to syslog at debug priority; events to syslog at information
// priority as "event 107: [Start SetStatus]" (each insertion string in brackets, so its
// spaces show). The program's openlog names the identity.
class SyslogServiceLog final : public ServiceLog {
 public:
  void trace(const std::string& line) override;
  void event(uint32_t id, const std::vector<std::string>& texts) override;
};

// The text of an event entry as SyslogServiceLog writes it.
std::string eventText(uint32_t id, const std::vector<std::string>& texts);

}  // namespace tpx::service
