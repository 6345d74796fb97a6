#include "touch_monitor.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tpx::driver {

bool TouchMonitor::start(std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path) {
    error = "the monitor socket path is too long: " + path_;
    return false;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  ::unlink(path_.c_str());  // left by a driver that is gone; the control device admits one driver
  listen_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  const mode_t old = ::umask(0177);
  const bool bound = listen_.valid() && ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(listen_.get(), 8) != 0) {
    error = "cannot listen on " + path_ + ": " + std::strerror(errno);
    listen_.reset();
    return false;
  }
  const group* g = group_.empty() ? nullptr : ::getgrnam(group_.c_str());
  if (g && ::chown(path_.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) ::chmod(path_.c_str(), 0660);
  stop_.reset();
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void TouchMonitor::stop() {
  if (!acceptor_.joinable()) return;
  stop_.set();
  acceptor_.join();
  {
    MutexLock lock(mu_);
    watchers_.clear();
    watching_ = 0;
  }
  listen_.reset();
  ::unlink(path_.c_str());
}

bool TouchMonitor::send(Watcher& w, const char* text, size_t length) {
  if (w.dropped) {
    char note[40];
    const int n = std::snprintf(note, sizeof note, "dropped=%llu", static_cast<unsigned long long>(w.dropped));
    if (::send(w.fd.get(), note, static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      ++w.dropped;
      return true;
    }
    w.dropped = 0;
  }
  if (::send(w.fd.get(), text, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    ++w.dropped;
  }
  return true;
}

void TouchMonitor::touchSeen(uint8_t deviceNumber, const TouchSeen& touch) {
  if (watching_.load(std::memory_order_relaxed) == 0) return;
  const std::string line = monitorLine(deviceNumber, touch);
  MutexLock lock(mu_);
  std::erase_if(watchers_, [&](Watcher& w) { return !send(w, line.data(), line.size()); });
  watching_ = watchers_.size();
}

void TouchMonitor::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {stop_.handle(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd sock(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!sock.valid()) continue;
    ::shutdown(sock.get(), SHUT_RD);  // read-only: nothing a watcher sends is read
    MutexLock lock(mu_);
    // Watchers that hung up while no touch came are let go before counting.
    std::erase_if(watchers_, [](const Watcher& w) {
      pollfd p{w.fd.get(), 0, 0};
      return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
    });
    if (watchers_.size() < kMaxTouchWatchers) {
      // The greeting tells the watcher that every report from now on reaches it, so the watcher is
      // counted first: a touch right after the greeting must not find the count still at zero.
      watchers_.push_back(Watcher{std::move(sock), 0});
      watching_ = watchers_.size();
      if (!send(watchers_.back(), protocol::kMonitorGreeting, std::strlen(protocol::kMonitorGreeting)))
        watchers_.pop_back();
    }
    watching_ = watchers_.size();
  }
}

}  // namespace tpx::driver
