// The service's trace lines: "[<service name>](<thread id>): " and the message, formatted
// printf-style in a 1024-byte buffer (longer messages are cut), handed to the service log.
#pragma once

#include <string>

#include "service_log.h"

namespace tpx::service {

class Tracer {
 public:
  Tracer(ServiceLog& log, std::string serviceName) : log_(log), name_(std::move(serviceName)) {}
  void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  ServiceLog& log() const { return log_; }

 private:
  ServiceLog& log_;
  std::string name_;
};

}  // namespace tpx::service
