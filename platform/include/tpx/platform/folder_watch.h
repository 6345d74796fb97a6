// A watch on one folder (inotify): says which entries appeared there (created, moved in) or
// had their owner or mode changed, so that a waiter learns of a new socket without looking
// again and again. Its descriptor is readable while changes wait to be taken.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpx/platform/unique_fd.h"

namespace tpx {

class FolderWatch {
 public:
  // Null when the folder cannot be watched (missing, not readable, no inotify left).
  static std::unique_ptr<FolderWatch> open(const std::string& folder);

  int fd() const { return fd_.get(); }
  // The names of the entries that changed since the last call, in order, each once; empty
  // when none waits. Never blocks. When the kernel's queue overflowed, the empty name
  // stands for "any entry may have changed".
  std::vector<std::string> changed();

 private:
  explicit FolderWatch(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tpx
