// Changes of names in folders: a name created, moved in, or its attributes changed
// (permissions, owner). For a thread that waits for a tty to appear or to become usable
// without waking up on a timer; it waits on one of its own events at the same time.
#pragma once

#include <string>
#include <vector>

#include "tpx/platform/event.h"
#include "tpx/platform/unique_fd.h"

namespace tpx {

class FolderWatch {
 public:
  FolderWatch();
  bool valid() const { return fd_.valid(); }

  // Starts watching folder; returns its watch number, or -1.
  int add(const std::string& folder);
  void remove(int watch);

  // Waits until a name changes in a watched folder (the changed names are appended to
  // names) or wake is set (returns false; wake is left as it is).
  bool wait(const Event& wake, std::vector<std::string>& names);

 private:
  UniqueFd fd_;
};

}  // namespace tpx
