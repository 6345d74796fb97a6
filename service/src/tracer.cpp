/*
 * Builds each trace line in a local buffer, prefix first and message after it, then strips the
 * newlines at its end and passes it to the log.
 */
#include "tracer.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace tpx::service {

void Tracer::operator()(const char* format, ...) const {
  char line[1024];
  int used = std::snprintf(line, sizeof line, "[%s](%lu): ", name_.c_str(), static_cast<unsigned long>(::gettid()));
  if (used < 0) return;
  // snprintf returns the length it wanted, so a very long name can give 1024 or more, and the
  // message is then left out. A prefix of 30 leaves 994 bytes, terminator included.
  if (static_cast<size_t>(used) < sizeof line) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
  }
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();  // one line per trace
  log_.trace(text);
}

}  // namespace tpx::service
