// Where the touch device and its parts write their log lines.
#pragma once

#include <functional>
#include <string>

namespace tpx::driver {

// Log lines with syslog priorities (tpx::LogPriority names them).
using Logger = std::function<void(int priority, const std::string& text)>;

}  // namespace tpx::driver
