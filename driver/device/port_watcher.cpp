#include "port_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

namespace tpx::driver {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;
constexpr std::chrono::milliseconds kRetryDelays[] = {std::chrono::milliseconds(100), std::chrono::milliseconds(300),
                                                      std::chrono::milliseconds(1000)};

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
    : pathOf_(std::move(pathOf)),
      reopen_(std::move(reopen)),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      thread_([this] { loop(); }) {}

PortWatcher::~PortWatcher() { stop(); }

void PortWatcher::stop() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  wake_.set();
  if (thread_.joinable()) thread_.join();
}

void PortWatcher::watch(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  {
    std::lock_guard lock(mu_);
    if (ending_) return;
    waiting_[static_cast<size_t>(slot)] = true;
  }
  wake_.set();
}

void PortWatcher::forget(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard lock(mu_);
  waiting_[static_cast<size_t>(slot)] = false;
}

bool PortWatcher::watching(int slot) {
  std::lock_guard lock(mu_);
  return slot >= 0 && slot < kSlots && waiting_[static_cast<size_t>(slot)];
}

void PortWatcher::arm() {
  std::array<bool, kSlots> waiting;
  {
    std::lock_guard lock(mu_);
    waiting = waiting_;
  }
  // A folder's watch stays while some slot needs it, so no event falls between a removal
  // and a new watch of the same folder.
  std::map<std::string, int> kept;
  for (size_t i = 0; i < kSlots; ++i) {
    std::string folder;
    targets_[i].name.clear();
    if (!waiting[i] || !watchPoint(pathOf_(static_cast<int>(i)), folder, targets_[i].name)) continue;
    if (kept.count(folder)) continue;
    const auto it = folders_.find(folder);
    const int wd = it != folders_.end() ? it->second : ::inotify_add_watch(inotify_.get(), folder.c_str(), kEvents);
    if (wd >= 0) kept[folder] = wd;
  }
  for (const auto& [folder, wd] : folders_)
    if (!kept.count(folder)) ::inotify_rm_watch(inotify_.get(), wd);
  folders_ = std::move(kept);
}

void PortWatcher::tryReopen(const std::string* eventName) {
  const auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kSlots; ++i) {
    Target& t = targets_[i];
    const bool named = eventName && (eventName->empty() || t.name == *eventName);
    const bool due = t.retryAt && now >= *t.retryAt;
    if (!named && !due) continue;
    t.retryAt.reset();
    {
      std::lock_guard lock(mu_);
      if (!waiting_[i] || ending_) continue;
    }
    if (reopen_(static_cast<int>(i))) {
      forget(static_cast<int>(i));
      continue;
    }
    // A tty that has just appeared may not take an open yet (its node is there before the
    // device is ready, or its permissions come a moment later): a few more tries.
    if (named) t.retries = 0;
    if (t.retries < std::size(kRetryDelays)) t.retryAt = now + kRetryDelays[t.retries++];
  }
}

int PortWatcher::msToNextRetry() const {
  int best = -1;
  const auto now = std::chrono::steady_clock::now();
  for (const Target& t : targets_) {
    if (!t.retryAt) continue;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*t.retryAt - now).count();
    const int wait = ms < 0 ? 0 : static_cast<int>(ms);
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

void PortWatcher::loop() {
  // Nothing thrown by a reopen leaves this thread; the slot just stays waiting.
  alignas(inotify_event) char buf[4096];
  bool woken = true;  // a slot began to wait: try every waiting slot once
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (ending_) return;
    }
    try {
      arm();
      if (woken) {
        const std::string all;
        tryReopen(&all);
        arm();  // a reopened slot needs no watch any more
      }
    } catch (...) {}
    pollfd fds[2] = {{wake_.handle(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    const int rc = ::poll(fds, 2, msToNextRetry());
    if (rc < 0) continue;
    if (rc == 0) {  // a retry is due
      try {
        tryReopen(nullptr);  // only the retries that are due
      } catch (...) {}
      woken = false;
      continue;
    }
    woken = (fds[0].revents & POLLIN) != 0;
    if (woken) wake_.reset();
    if (!(fds[1].revents & POLLIN)) continue;
    ssize_t n;
    while ((n = ::read(inotify_.get(), buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        if (ev->len > 0) {
          try {
            const std::string name = ev->name;
            tryReopen(&name);  // the tty, or a folder on its way (arm() then goes deeper)
          } catch (...) {}
        }
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }
}

}  // namespace tpx::driver
