#include "touch_monitor_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tpx/platform/control/message_stream.h"

namespace tpx::driver {

bool TouchMonitor::start(std::string& error) {
  // A socket left by a driver that is gone is replaced: the control device admits one driver.
  listen_ = listenForMessageStreams(path_, group_, error);
  if (!listen_.valid()) return false;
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
