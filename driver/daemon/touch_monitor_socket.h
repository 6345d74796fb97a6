// The driver's read-only touch monitor: a socket ($TPX_RUNTIME_DIR/TpxRs232.monitor, for
// the owner and the tpx group) where each watcher gets one message per touch report a slot
// maps (monitorLine), after a greeting once it is admitted. It costs the report path one atomic load while nobody
// watches; a watcher that does not keep up loses messages instead of holding the report path up, and is told how many
// before its next message ("dropped=N").
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "shared_state.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"
#include "tpx/protocol/touch_monitor.h"

namespace tpx::driver {

// At most this many watchers at once; further ones are closed at once.
inline constexpr size_t kMaxTouchWatchers = 16;

// One report as a watcher reads it:
// "device=0 touching=1 raw=1024,2048 absolute=16388,32776 buttons=0x0001"
std::string monitorLine(uint8_t deviceNumber, const TouchSeen& touch);

class TouchMonitor final : public TouchObserver {
 public:
  TouchMonitor(std::string socketPath, std::string group) : path_(std::move(socketPath)), group_(std::move(group)) {}
  ~TouchMonitor() { stop(); }
  TouchMonitor(const TouchMonitor&) = delete;
  TouchMonitor& operator=(const TouchMonitor&) = delete;

  // Creates the socket (mode 0660 with the group, owner-only without it) and starts
  // accepting watchers. False, with a message, when it cannot.
  bool start(std::string& error);
  // Closes every watcher and removes the socket.
  void stop();

  void touchSeen(uint8_t deviceNumber, const TouchSeen& touch) override;

 private:
  struct Watcher {
    UniqueFd fd;
    uint64_t dropped = 0;  // messages it missed since its last one
  };
  void acceptLoop();
  // Sends to one watcher; false when it has gone.
  static bool send(Watcher& w, const char* text, size_t length);

  std::string path_, group_;
  UniqueFd listen_;
  Event stop_{true, false};
  std::thread acceptor_;
  std::atomic<size_t> watching_{0};
  Mutex mu_;
  std::vector<Watcher> watchers_ TPX_GUARDED_BY(mu_);
};

}  // namespace tpx::driver
