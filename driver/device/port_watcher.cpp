#include "port_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace tpx::driver {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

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
  for (size_t i = 0; i < kSlots; ++i) {
    Target& t = targets_[i];
    if (t.watch >= 0) ::inotify_rm_watch(inotify_.get(), t.watch);
    t = {};
    std::string folder;
    if (!waiting[i] || !watchPoint(pathOf_(static_cast<int>(i)), folder, t.name)) continue;
    t.watch = ::inotify_add_watch(inotify_.get(), folder.c_str(), kEvents);
  }
}

void PortWatcher::tryReopen(const std::string& eventName) {
  for (size_t i = 0; i < kSlots; ++i) {
    if (!eventName.empty() && targets_[i].name != eventName) continue;
    {
      std::lock_guard lock(mu_);
      if (!waiting_[i] || ending_) continue;
    }
    if (reopen_(static_cast<int>(i))) forget(static_cast<int>(i));
  }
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
        tryReopen("");
        arm();  // a reopened slot needs no watch any more
      }
    } catch (...) {
    }
    pollfd fds[2] = {{wake_.handle(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    woken = (fds[0].revents & POLLIN) != 0;
    if (woken) wake_.reset();
    if (!(fds[1].revents & POLLIN)) continue;
    ssize_t n;
    while ((n = ::read(inotify_.get(), buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        if (ev->len > 0) {
          try {
            tryReopen(ev->name);  // the tty, or a folder on its way (arm() then goes deeper)
          } catch (...) {
          }
        }
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }
}

}  // namespace tpx::driver
