#include "port_watcher.h"

#include <algorithm>
#include <filesystem>

namespace tpx::driver {
namespace {

namespace fs = std::filesystem;

// The deepest folder of path that exists, and the component below it that must appear:
// the tty's own name when its folder is there.
bool watchPoint(const std::string& path, std::string& folder, std::string& name) {
  fs::path p(path);
  std::error_code ec;
  while (p.has_parent_path() && p != p.parent_path()) {
    const fs::path parent = p.parent_path();
    if (fs::is_directory(parent, ec)) {
      folder = parent.string();
      name = p.filename().string();
      return true;
    }
    p = parent;
  }
  return false;
}

}  // namespace

PortWatcher::PortWatcher(PathOf pathOf, Reopen reopen)
    : pathOf_(std::move(pathOf)), reopen_(std::move(reopen)), thread_([this] { loop(); }) {}

PortWatcher::~PortWatcher() { stop(); }

void PortWatcher::stop() {
  {
    MutexLock lock(mu_);
    ending_ = true;
  }
  wake_.set();
  if (thread_.joinable()) thread_.join();
}

void PortWatcher::watch(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  {
    MutexLock lock(mu_);
    if (ending_) return;
    waiting_[static_cast<size_t>(slot)] = true;
  }
  wake_.set();
}

void PortWatcher::forget(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  MutexLock lock(mu_);
  waiting_[static_cast<size_t>(slot)] = false;
}

bool PortWatcher::watching(int slot) {
  MutexLock lock(mu_);
  return slot >= 0 && slot < kSlots && waiting_[static_cast<size_t>(slot)];
}

bool PortWatcher::arm() {
  std::array<bool, kSlots> waiting;
  {
    MutexLock lock(mu_);
    waiting = waiting_;
  }
  // A folder's watch stays while some slot needs it, so no change falls between a removal
  // and a new watch of the same folder.
  std::map<std::string, int> kept;
  bool deeper = false;
  for (size_t i = 0; i < kSlots; ++i) {
    Target t;
    if (waiting[i]) watchPoint(pathOf_(static_cast<int>(i)), t.folder, t.name);
    deeper |= !targets_[i].folder.empty() && !t.folder.empty() && t.folder != targets_[i].folder;
    targets_[i] = t;
    if (t.folder.empty() || kept.count(t.folder)) continue;
    const auto it = watched_.find(t.folder);
    const int wd = it != watched_.end() ? it->second : folders_.add(t.folder);
    if (wd >= 0) kept[t.folder] = wd;
  }
  for (const auto& [folder, wd] : watched_)
    if (!kept.count(folder)) folders_.remove(wd);
  watched_ = std::move(kept);
  return deeper;
}

void PortWatcher::tryReopen(const std::string& name) {
  for (size_t i = 0; i < kSlots; ++i) {
    if (!name.empty() && targets_[i].name != name) continue;
    {
      MutexLock lock(mu_);
      if (!waiting_[i] || ending_) continue;
    }
    if (reopen_(static_cast<int>(i))) forget(static_cast<int>(i));
  }
}

void PortWatcher::loop() {
  // Nothing thrown by a reopen leaves this thread; the slot just stays waiting.
  // Woken (a slot began to wait): every waiting slot tries once. Otherwise the names that
  // changed: the slots waiting for them try.
  bool woken = false;
  std::vector<std::string> changed;
  while (true) {
    {
      MutexLock lock(mu_);
      if (ending_) return;
    }
    try {
      if (woken) arm();                                         // the watches of slots that began to wait
      for (const std::string& name : changed) tryReopen(name);  // the tty, or a folder on its way
      // A folder on the way that appeared may already hold what comes below it: every slot
      // tries once more as the watches go deeper. The last pass drops the watches of
      // reopened slots.
      while (arm()) tryReopen("");
    } catch (...) {}
    changed.clear();
    woken = !folders_.wait(wake_, changed);
    if (woken) {
      wake_.reset();
      changed = {""};
    }
  }
}

}  // namespace tpx::driver
