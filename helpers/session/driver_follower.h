// The drivers the agent hands display areas to, followed across their restarts: a handle
// held on each control device whose driver runs, and a watch on the runtime folder for a
// control socket that appears again (a driver started, or started anew after it ended).
// No timer: the agent learns of a new driver from the folder only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/events/folder_watch.h"

namespace tpx::session {

class DriverFollower {
 public:
  // Watches the runtime folder first, then opens a handle on each driver running now, so
  // that a driver starting in between is seen either way.
  DriverFollower();

  // The descriptor to wait on; -1 when the runtime folder cannot be watched.
  int fd() const { return watch_ ? watch_->fd() : -1; }
  // Takes the folder's changes: true when a driver on which the agent held no live handle
  // now answers on its control socket (the agent then holds one on it).
  bool newDriverAnswers();

 private:
  struct Device {
    std::string name;        // as programs open it, "\\.\TpxRs232D"
    std::string socketName;  // its socket's name in the runtime folder
    ControlClient client;
  };
  // Opens a handle unless a live one is held; true when a new one was opened.
  static bool reach(Device& device);

  std::unique_ptr<FolderWatch> watch_;
  std::vector<Device> devices_;
};

}  // namespace tpx::session
