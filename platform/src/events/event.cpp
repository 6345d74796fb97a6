#include "tpx/platform/events/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace tpx {
namespace {

// Takes the signal if it is still there: true when this caller consumed it.
bool consume(int fd) {
  uint64_t value = 0;
  return ::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet)
    : fd_(::eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), manualReset_(manualReset) {}

Event Event::adopt(UniqueFd fd) {
  Event e;
  e.fd_ = std::move(fd);
  e.manualReset_ = true;
  return e;
}

bool Event::set() const { return setEventFd(fd_.get()); }

bool Event::reset() const {
  if (!valid()) return false;
  consume(fd_.get());
  return true;
}

bool Event::isSet() const {
  pollfd p{fd_.get(), POLLIN, 0};
  return valid() && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool Event::wait(int timeoutMs) const {
  const Event* self = this;
  return waitAny(std::span<const Event* const>(&self, 1), timeoutMs) == 0;
}

int waitAny(std::span<const Event* const> events, int timeoutMs) {
  std::vector<pollfd> fds(events.size());
  for (size_t i = 0; i < events.size(); ++i) fds[i] = {events[i]->handle(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (true) {
    const int rc = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : remainingMs(deadline));
    if (rc < 0 && errno != EINTR) return -1;
    for (size_t i = 0; rc > 0 && i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // An automatic-reset event another waiter took first is no longer set: look on.
      if (events[i]->manualReset() || consume(fds[i].fd)) return static_cast<int>(i);
    }
    if (timeoutMs >= 0 && remainingMs(deadline) == 0) return -1;
  }
}

bool setEventFd(int fd) {
  const uint64_t one = 1;
  if (fd < 0) return false;
  // An event handed over by another process may be in blocking mode; a counter at its
  // limit would then block the writer. Such an event is set already: nothing to write.
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return (p.revents & (POLLERR | POLLNVAL)) == 0;
  return ::write(fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one) || errno == EAGAIN;
}

bool isEventFd(int fd) {
  if (fd < 0) return false;
  char target[64] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 && std::string(target, static_cast<size_t>(n)) == "anon_inode:[eventfd]";
}

}  // namespace tpx
