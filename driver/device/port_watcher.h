// Brings back the ports of slots whose line went away: a USB serial adapter pulled out and
// plugged in again, or a tty that was missing when its slot should have opened. The
// watcher waits for the tty's path to appear or change (or for the nearest folder on its
// way to appear, as /dev/serial/by-id does with the first adapter), with no periodic
// wake-ups, and then asks for the slot to be opened again with its full handshake. A tty
// that is there but cannot be opened (refused, in use, not permitted) is tried again only
// when its name changes (a new node, new permissions). The COM map's stable names
// (/dev/serial/by-id/...) make a replugged adapter the same port.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tpx/platform/events/event.h"
#include "tpx/platform/events/folder_watch.h"
#include "tpx/platform/thread_annotations.h"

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
  // look for; true when a slot's watch went to another folder (a folder on the way
  // appeared: what it holds already may be what the slot waits for).
  bool arm();
  // Opens the waiting slots whose name is `name` ("" for all).
  void tryReopen(const std::string& name);

  PathOf pathOf_;
  Reopen reopen_;
  FolderWatch folders_;
  Event wake_{false, false};
  Mutex mu_;
  std::array<bool, kSlots> waiting_ TPX_GUARDED_BY(mu_){};
  bool ending_ TPX_GUARDED_BY(mu_) = false;
  // Owned by the watcher's thread: what each waiting slot waits for (the tty's name, or a
  // folder's on the way to it), and the folders watched with their watch numbers.
  struct Target {
    std::string folder, name;
  };
  std::array<Target, kSlots> targets_{};
  std::map<std::string, int> watched_;
  std::thread thread_;  // started last
};

}  // namespace tpx::driver
