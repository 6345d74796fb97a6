#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "control/seqpacket.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/control/control_wire.h"
#include "tpx/platform/ntstatus.h"

namespace tpx {

// The server side of one open handle. Completions from any thread and the connection's
// own thread meet under mu: once closed is set nothing more is written to the socket.
class Connection {
 public:
  Connection(UniqueFd sock, HandleInfo info) : sock_(std::move(sock)), info_(info) {}

  const HandleInfo& info() const { return info_; }
  int fd() const { return sock_.get(); }
  const Event& completedEvent() const { return completed_; }

  void reply(std::span<const uint8_t> message) {
    MutexLock lock(mu_);
    // Never blocks a completing thread: a client that does not read its replies loses them.
    if (!closed_) ::send(sock_.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    completed_.set();
  }
  void close() {
    MutexLock lock(mu_);
    closed_ = true;
    ::shutdown(sock_.get(), SHUT_RDWR);
  }

 private:
  Mutex mu_;
  UniqueFd sock_;  // the connection's thread reads it without the lock; it is closed only on destruction
  HandleInfo info_;
  bool closed_ TPX_GUARDED_BY(mu_) = false;
  Event completed_{false, false};
};

ControlRequest::ControlRequest(std::shared_ptr<Connection> conn, uint32_t code, std::vector<uint8_t> input,
                               uint32_t outLength, std::vector<UniqueFd> fds)
    : conn_(std::move(conn)), code_(code), input_(std::move(input)), outLength_(outLength), fds_(std::move(fds)) {}

const HandleInfo& ControlRequest::handle() const { return conn_->info(); }

UniqueFd ControlRequest::takeFd(size_t index) {
  MutexLock lock(fdsMu_);
  return index < fds_.size() ? std::move(fds_[index]) : UniqueFd();
}

bool ControlRequest::complete(uint32_t status, std::span<const uint8_t> output) {
  if (completed_.exchange(true)) return false;
  {
    MutexLock lock(fdsMu_);
    fds_.clear();  // done: what the handler did not take goes now, not when the last reference does
  }
  if (output.size() > outLength_) output = output.first(outLength_);
  conn_->reply(wire::encodeReply(status, output));
  return true;
}

namespace {

constexpr int kOutOfDescriptorsPauseMs = 100;

bool sendCreateStatus(int fd, uint32_t status) {
  uint8_t b[4];
  wire::writeU32(b, status);
  return ::send(fd, b, sizeof b, MSG_NOSIGNAL | MSG_DONTWAIT) == 4;  // a new socket always has room
}

bool outOfDescriptorsError(int e) { return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM; }

// Whether the peer has shut down its side (an empty read is then the end, not a message).
bool peerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Receives one request message with its fds. Returns the message size (0 when the peer
// has gone); `truncated` when the message was larger than the largest valid request.
ssize_t receive(int fd, std::vector<uint8_t>& buf, std::vector<UniqueFd>& fds, bool& truncated) {
  buf.resize(wire::kHeaderSize + wire::kMaxBuffer + 1);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestFds)];
  iovec iov{buf.data(), buf.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      fds.emplace_back(received);
    }
  }
  truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  return n;
}

// Waits until the connection has a request to read. While a request is pending, only a
// hang-up or the request's completion ends the wait: one request at a time per handle.
// Returns false when the connection should end.
bool waitForTurn(const Connection& conn, const Event& stop, const RequestPtr& current) {
  while (true) {
    const bool pending = current && !current->completed();
    pollfd fds[3] = {{conn.fd(), static_cast<short>(pending ? 0 : POLLIN), 0},
                     {stop.handle(), POLLIN, 0},
                     {conn.completedEvent().handle(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    if (fds[2].revents) conn.completedEvent().reset();
    if (!pending && (fds[0].revents & POLLIN)) return true;
  }
}

}  // namespace

ControlServer::ControlServer(std::string socketPath, ControlHandler& handler, ControlServerOptions options)
    : path_(std::move(socketPath)), handler_(handler), options_(std::move(options)) {}

ControlServer::~ControlServer() { stop(); }

bool ControlServer::start(std::string& error) {
  std::error_code ec;
  const auto dir = std::filesystem::path(path_).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);

  // A socket file left by a server that is gone is replaced; a live one is not.
  if (seqpacket::connect(path_).valid()) {
    error = "another server is already serving " + path_;
    return false;
  }
  listen_ = seqpacket::listen(path_, 64, options_.group, options_.mode, error);
  if (!listen_.valid()) return false;
  stop_.reset();
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void ControlServer::stop() {
  if (!acceptor_.joinable()) return;
  stop_.set();
  acceptor_.join();
  std::list<std::unique_ptr<Worker>> workers;
  {
    MutexLock lock(workersMu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w->thread.join();
  listen_.reset();
  ::unlink(path_.c_str());
}

size_t ControlServer::reapFinished() {
  MutexLock lock(workersMu_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  return workers_.size();
}

void ControlServer::acceptLoop() {
  // A descriptor kept spare, so that a caller can still be answered when there are none.
  UniqueFd spare(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  while (true) {
    pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {stop_.handle(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd sock(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (sock.valid()) {
      admit(std::move(sock));
    } else if (outOfDescriptorsError(errno) && !outOfDescriptors(spare)) {
      return;
    }
  }
}

bool ControlServer::outOfDescriptors(UniqueFd& spare) {
  if (spare.valid()) {
    spare.reset();
    UniqueFd sock(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const bool answered = sock.valid();
    if (answered) refuse(std::move(sock), saidNoDescriptors_, "out of file descriptors");
    spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (answered && spare.valid()) return true;
  }
  // No spare to answer with: the caller waits in the backlog, and this thread does not
  // spin on a listening socket that stays readable.
  pollfd p{stop_.handle(), POLLIN, 0};
  return ::poll(&p, 1, kOutOfDescriptorsPauseMs) == 0;
}

void ControlServer::refuse(UniqueFd sock, bool& said, const std::string& why) {
  sendCreateStatus(sock.get(), status::kInsufficientResources);
  if (!said && options_.log) options_.log(path_ + ": " + why + "; new handles are refused until it eases");
  said = true;
}

void ControlServer::admit(UniqueFd sock) {
  if (reapFinished() >= kMaxControlHandles) {
    refuse(std::move(sock), saidFull_, std::to_string(kMaxControlHandles) + " handles are open");
    return;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  ::getsockopt(sock.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len);
  const HandleInfo info{nextId_++, cred.pid, cred.uid, cred.gid};
  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  // The socket passes to the thread only once it runs; until then it is still ours.
  const int fd = sock.release();
  try {
    w->thread = std::thread([this, fd, info, w] { serve(UniqueFd(fd), info, w); });
  } catch (const std::system_error& e) {
    refuse(UniqueFd(fd), saidNoThread_, std::string("cannot start a thread for a handle (") + e.what() + ")");
    return;
  }
  saidFull_ = saidNoDescriptors_ = saidNoThread_ = false;
  MutexLock lock(workersMu_);
  workers_.push_back(std::move(worker));
}

void ControlServer::serve(UniqueFd sock, HandleInfo info, Worker* worker) {
  auto conn = std::make_shared<Connection>(std::move(sock), info);
  uint32_t created = status::kUnsuccessful;
  try {
    created = handler_.onCreate(info);
  } catch (...) {}
  if (!sendCreateStatus(conn->fd(), created) || created != status::kSuccess) {
    conn->close();
    worker->done = true;
    return;
  }

  RequestPtr current;
  std::vector<uint8_t> buf;
  while (waitForTurn(*conn, stop_, current)) {
    std::vector<UniqueFd> fds;
    bool truncated = false;
    const ssize_t n = receive(conn->fd(), buf, fds, truncated);
    if (n < 0 || (n == 0 && peerGone(conn->fd()))) break;  // an empty message is malformed, not the end
    const auto header = truncated ? std::nullopt : wire::parseRequest(std::span(buf.data(), static_cast<size_t>(n)));
    if (!header) {
      // Refused without being carried out; the fds that came with it are closed.
      conn->reply(wire::encodeReply(status::kInvalidParameter, {}));
      continue;
    }
    std::vector<uint8_t> input(buf.begin() + wire::kHeaderSize, buf.begin() + n);
    current = std::make_shared<ControlRequest>(conn, header->code, std::move(input), header->outLength, std::move(fds));
    try {
      handler_.onRequest(current);
    } catch (...) {
      current->complete(status::kUnsuccessful);
    }
  }

  // The handle is closed: nothing more is written to it; the handler cancels what it holds.
  conn->close();
  try {
    handler_.onCleanup(info);
  } catch (...) {}
  if (current) current->complete(status::kCancelled);
  worker->done = true;
}

}  // namespace tpx
