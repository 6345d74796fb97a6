/*
 * Moves whole reports to and from an open device, which may be a hidraw node or a message socket.
 * read() blocks until a wakeup, a report or the loss of the device, while write() tries at once
 * and then waits for room up to its limit. Both turn errno values into the caller's statuses.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tpx/platform/hid/hid.h"
#include "tpx/platform/ntstatus.h"

namespace tpx::hid {

Device::Device(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {
  struct stat st {};
  socket_ = ::fstat(fd_.get(), &st) == 0 && S_ISSOCK(st.st_mode);
}

ReadResult Device::read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) {
  std::vector<pollfd> fds;
  for (const Event* e : wakeups) fds.push_back({e->handle(), POLLIN, 0});
  // The device goes last so that a wakeup's position in fds is also the index returned for it.
  fds.push_back({fd_.get(), POLLIN, 0});
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    // Wakeups come before the device: a stop is seen even while reports keep arriving, and the
    // lowest set index wins.
    for (size_t i = 0; i < wakeups.size(); ++i)
      if (fds[i].revents & POLLIN) return {ReadStatus::Stopped, 0, static_cast<int>(i)};
    const short ready = fds.back().revents;
    if (ready == 0) continue;
    // A socket's message is measured whole (MSG_TRUNC); a hidraw node cuts a longer report
    // to the buffer, which the caller makes one byte longer than any report it takes.
    const ssize_t n = socket_ ? ::recv(fd_.get(), buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT)
                              : ::read(fd_.get(), buf.data(), buf.size());
    // On a socket the size may exceed the buffer: a 70-byte message read into 65 bytes gives 70.
    // Zero bytes without a hang-up is an empty report, with one it is the end.
    if (n > 0 || (n == 0 && !(ready & (POLLHUP | POLLERR)))) return {ReadStatus::Report, static_cast<size_t>(n), -1};
    if (n == 0) return {ReadStatus::Gone, 0, -1};
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENODEV || errno == EIO || errno == ECONNRESET || errno == EPIPE) return {ReadStatus::Gone, 0, -1};
    return {};
  }
}

uint32_t Device::write(std::span<const uint8_t> report, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const ssize_t n = socket_ ? ::send(fd_.get(), report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::write(fd_.get(), report.data(), report.size());
    if (n == static_cast<ssize_t>(report.size())) return status::kSuccess;
    if (n >= 0) return status::kUnsuccessful;  // a report goes whole or not at all
    if (errno == EPIPE || errno == ECONNRESET || errno == ENODEV || errno == ENOTCONN)
      return status::kDeviceNotConnected;
    if (errno != EAGAIN && errno != EINTR) return status::kUnsuccessful;
    // Rounded up, so 0.4 ms left polls for 1 ms instead of timing out early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return status::kIoTimeout;
    pollfd p{fd_.get(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace tpx::hid
