/*
 * Opens a device's Unix socket and carries out control requests over it. open() turns a device
 * name into a path; openPath() connects and reads the create status, and only success stores the
 * socket in sock_. Each ioControl() collects the event fds and passes them to ioControlWithFds(),
 * which sends one request and reads its reply under mu_. A failed or short exchange drops the
 * socket, and further requests then report kInvalidHandle until the next successful open.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/control/control_wire.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"

namespace tpx {
namespace {

// Bounds each blocking step on the socket (connect, send, receive) to the wait.
void boundWaits(int fd, int waitMs) {
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A wait of 0 sets no
  // limit at all.
  const timeval tv{waitMs / 1000, static_cast<suseconds_t>(waitMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// EINPROGRESS belongs here because a connect cut short by the send timeout can report it.
bool timedOut(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

}  // namespace

uint32_t ControlClient::open(const std::string& deviceName) {
  const auto path = wire::deviceSocketPath(deviceName);
  if (!path) return status::kObjectNameNotFound;
  return openPath(*path);
}

uint32_t ControlClient::openPath(const std::string& socketPath) {
  close();
  sockaddr_un addr{};
  // The path needs room for its ending zero, so one that exactly fills sun_path is refused too.
  if (socketPath.size() >= sizeof addr.sun_path) return status::kObjectNameNotFound;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  UniqueFd sock(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  boundWaits(sock.get(), waitMs_);
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (timedOut(errno)) return status::kIoTimeout;
    return errno == EACCES || errno == EPERM ? status::kAccessDenied : status::kObjectNameNotFound;
  }
  uint8_t b[4];
  ssize_t n;
  do n = ::recv(sock.get(), b, sizeof b, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0 && timedOut(errno)) return status::kIoTimeout;
  // Also covers 0, a server that closed the connection without sending a status.
  if (n != 4) return status::kObjectNameNotFound;
  const uint32_t created = protocol::readU32(b, 0);
  // On any other status the local sock closes the connection as it goes out of scope, and the
  // caller gets the server's status unchanged.
  if (created == status::kSuccess) {
    MutexLock lock(mu_);
    sock_ = std::move(sock);
  }
  return created;
}

bool ControlClient::connected() {
  MutexLock lock(mu_);
  if (!sock_.valid()) return false;
  // No request is in flight under the lock: anything to read is the end of the connection.
  pollfd p{sock_.get(), POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0;
}

bool ControlClient::ioControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t& returned,
                              uint32_t* statusOut) {
  // Event handles in the input are fds of this process: they travel beside the message.
  std::vector<int> fds;
  for (size_t offset : wire::eventHandleOffsets(code, hasDeviceByte_)) {
    if (offset + 4 > in.size()) continue;
    const int fd = static_cast<int>(protocol::readU32(in, offset));
    // A number that is not an open fd is left out: sendmsg() would fail on it, and that failure
    // would cost the whole handle.
    if (fd >= 0 && ::fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
  }
  return ioControlWithFds(code, in, fds, out, returned, statusOut);
}

bool ControlClient::ioControlWithFds(uint32_t code, std::span<const uint8_t> in, std::span<const int> fds,
                                     std::span<uint8_t> out, uint32_t& returned, uint32_t* statusOut) {
  // Held from the send to the reply, so a second caller waits its turn and cannot read the first
  // one's answer.
  MutexLock lock(mu_);
  returned = 0;
  uint32_t result = status::kInvalidHandle;
  if (statusOut) *statusOut = result;
  if (!sock_.valid()) return false;
  result = status::kInvalidParameter;
  if (in.size() > wire::kMaxBuffer || out.size() > wire::kMaxBuffer) {
    if (statusOut) *statusOut = result;
    return false;
  }

  // Refused before anything is sent, as are the oversized buffers above, so the handle stays
  // usable.
  if (fds.size() > 4) {
    if (statusOut) *statusOut = result;
    return false;
  }
  auto message = wire::encodeRequest(code, in, static_cast<uint32_t>(out.size()));
  iovec iov{message.data(), message.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  if (!fds.empty() && fds.size() <= 4) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // The length leaves out the padding that CMSG_SPACE adds, since the receiver works out the
    // number of fds from it: two fds give 8 bytes of data.
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t n;
  // With MSG_NOSIGNAL a vanished peer shows up as an error here, not as a SIGPIPE that would end
  // the process.
  do n = ::sendmsg(sock_.get(), &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);

  std::vector<uint8_t> reply(wire::kReplyHeaderSize + wire::kMaxBuffer);
  if (n >= 0) {
    do n = ::recv(sock_.get(), reply.data(), reply.size(), 0);
    while (n < 0 && errno == EINTR);
  }
  if (n < static_cast<ssize_t>(wire::kReplyHeaderSize)) {
    // The device has gone away under the handle, or has not answered in time: a late
    // reply would be taken for the next request's, so the handle is done either way.
    if (statusOut) *statusOut = n < 0 && timedOut(errno) ? status::kIoTimeout : status::kDeviceNotConnected;
    sock_.reset();
    return false;
  }
  result = protocol::readU32(reply, 0);
  const uint32_t count = protocol::readU32(reply, 4);
  // A count of 10 needs room for 10 bytes in out and exactly 10 bytes after the header; otherwise
  // nothing is copied and returned stays 0.
  if (count > out.size() || static_cast<size_t>(n) != wire::kReplyHeaderSize + count)
    result = status::kInvalidParameter;
  else {
    if (count) std::memcpy(out.data(), reply.data() + wire::kReplyHeaderSize, count);
    // Set for a failing status as well, so a caller can get output along with false.
    returned = count;
  }
  if (statusOut) *statusOut = result;
  return result == status::kSuccess;
}

}  // namespace tpx
