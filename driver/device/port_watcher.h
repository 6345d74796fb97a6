// Brings back the ports of slots whose line went away: a USB serial adapter pulled out and
// plugged in again, or a tty that was missing when its slot should have opened. The
// watcher waits on inotify for the tty's path to appear (or for the nearest folder on its
// way to appear, as /dev/serial/by-id does with the first adapter), with no periodic
// wake-ups, and then asks for the slot to be opened again with its full handshake. The
// COM map's stable names (/dev/serial/by-id/...) make a replugged adapter the same port.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tpx/platform/event.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::driver {

class PortWatcher {
 public:
  static constexpr int kSlots = 4;
  // The tty path a slot's COM port names now ("" when it names none).
  using PathOf = std::function<std::string(int slot)>;
  // Opens the slot again; true when it is open.
  using Reopen = std::function<bool(int slot)>;

  PortWatcher(PathOf pathOf, Reopen reopen);
  ~PortWatcher();  // stop()
  // Ends the thread (a reopen under way finishes first); watch() does nothing afterwards.
  void stop();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // The slot waits for its tty from now on / no longer (closed on purpose, device stopped).
  void watch(int slot);
  void forget(int slot);
  bool watching(int slot);

 private:
  void loop();
  // Watches the folder of each waiting slot's path (and no other) and notes the names to
  // look for.
  void arm();
  // Opens the waiting slots that eventName concerns ("" for all, null for none), and
  // those whose retry is due.
  void tryReopen(const std::string* eventName);
  int msToNextRetry() const;  // -1: none pending

  PathOf pathOf_;
  Reopen reopen_;
  UniqueFd inotify_;
  Event wake_{false, false};
  std::mutex mu_;
  std::array<bool, kSlots> waiting_{};  // under mu_
  bool ending_ = false;                 // under mu_
  // Owned by the watcher's thread: what each waiting slot waits for (the tty's name, or a
  // folder's on the way to it), and the folders watched with their watch descriptors.
  struct Target {
    std::string name;
    size_t retries = 0;  // tries made since the tty's last appearance
    std::optional<std::chrono::steady_clock::time_point> retryAt;
  };
  std::array<Target, kSlots> targets_{};
  std::map<std::string, int> folders_;
  std::thread thread_;  // started last
};

}  // namespace tpx::driver
