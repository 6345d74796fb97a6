// The driver's touch monitor as its watchers (tpxctl watch) meet it: the socket's name in
// the runtime folder and the greeting a watcher gets once it is admitted.
#pragma once

namespace tpx::protocol {

inline constexpr const char* kTouchMonitorSocket = "TpxRs232.monitor";
// The USB driver's.
inline constexpr const char* kUsbTouchMonitorSocket = "TpxUsbMgr.monitor";
inline constexpr const char* kMonitorGreeting = "monitor";

}  // namespace tpx::protocol
