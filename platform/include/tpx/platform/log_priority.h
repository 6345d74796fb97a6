// Priorities of log lines, by name, with syslog's numbers: the daemon hands them to syslog
// as they are.
#pragma once

namespace tpx {

enum LogPriority : int { kLogError = 3, kLogWarning = 4, kLogInfo = 6, kLogDebug = 7 };

}  // namespace tpx
