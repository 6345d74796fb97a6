/*
 * Opens, connects and talks over local packet sockets, where each send is one whole message and
 * needs no framing. Both listen() and connect() build the socket address through address() and
 * give the caller a descriptor it owns, invalid on failure. exchange() only borrows a connected
 * descriptor for one request and its reply, so closing it stays with the caller.
 */
#include "control/seqpacket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tpx::seqpacket {

bool address(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, since the terminating zero needs a byte: with a 108-byte sun_path
  // the longest path is 107.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

UniqueFd listen(const std::string& path, int backlog, const std::string& groupName, mode_t mode, std::string& error) {
  sockaddr_un addr;
  if (!address(path, addr)) {
    error = "socket path too long: " + path;
    return {};
  }
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  const mode_t old = ::umask(0177);
  const bool bound = fd.valid() && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(fd.get(), backlog) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    return {};
  }
  const group* g = groupName.empty() ? nullptr : ::getgrnam(groupName.c_str());
  // An owner of -1 leaves the owner as it is. Without the group, the group and other bits go: 0660
  // becomes 0600.
  if (!g || ::chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) mode &= 0700;
  ::chmod(path.c_str(), mode);
  return fd;
}

UniqueFd connect(const std::string& path, int timeoutMs) {
  sockaddr_un addr;
  if (!address(path, addr)) return {};
  // Non-blocking, so that a listener whose queue is full cannot hold the caller: the
  // connection is tried again until the deadline.
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // EAGAIN means the listener's queue is full. The deadline is looked at after an attempt, so
    // even a timeout of 0 tries once.
    if ((errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

Exchange exchange(int fd, std::span<const uint8_t> request, std::span<uint8_t> reply, int timeoutMs) {
  // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which by default
  // ends the process.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return Exchange::NoPeer;
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {}
  if (ready == 0) return Exchange::TimedOut;
  if (::recv(fd, reply.data(), reply.size(), 0) != static_cast<ssize_t>(reply.size())) return Exchange::NoPeer;
  return Exchange::Ok;
}

}  // namespace tpx::seqpacket
