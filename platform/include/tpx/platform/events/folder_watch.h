// Changes of names in folders (inotify): a name created, moved in, or its attributes changed
// (owner, mode). A waiter learns of a new tty or socket without looking again and again and
// without a timer: it waits on the watch's descriptor, or on the watch and one of its own
// events at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpx/platform/events/event.h"
#include "tpx/platform/unique_fd.h"

namespace tpx {

class FolderWatch {
 public:
  FolderWatch();
  // A watch of one folder; null when it cannot be watched (missing, not a folder, not
  // readable, no inotify left).
  static std::unique_ptr<FolderWatch> open(const std::string& folder);

  bool valid() const { return fd_.valid(); }
  // Readable while changes wait to be taken.
  int fd() const { return fd_.get(); }

  // Starts watching folder; returns its watch number, or -1.
  int add(const std::string& folder);
  void remove(int watch);

  // The names of the entries that changed since the last call, in order, each once; empty
  // when none waits. Never blocks. When the kernel's queue overflowed, the empty name
  // stands for "any entry may have changed".
  std::vector<std::string> changed();

  // Waits until a name changes in a watched folder (the changed names are appended to
  // names) or wake is set (returns false; wake is left as it is).
  bool wait(const Event& wake, std::vector<std::string>& names);

 private:
  UniqueFd fd_;
};

}  // namespace tpx
