/*
 * Lets programs of one user find each other's windows and send them messages: a window is a
 * listening socket in a private directory, with a file beside it holding its class and title.
 * Window::create() starts a thread that accepts connections and queues their requests. The owner,
 * woken through notifyFd(), calls dispatch(), which runs the window procedure on the owner's
 * thread and replies on the same connection. findWindow() searches the files for a window that
 * still answers, and sendMessage() connects to its socket and waits for the reply. A well-formed
 * request therefore gets no answer until the owner dispatches.
 */
#include "tpx/platform/desktop/window_directory.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tpx/platform/process/locations.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"

#include "control/seqpacket.h"
#include "tpx/protocol/little_endian.h"

namespace le = tpx::protocol;

namespace tpx::win {
namespace fs = std::filesystem;
namespace {

// One SOCK_SEQPACKET message each way, little-endian:
// request u32 message, u64 wParam, i64 lParam; reply u32 status, i64 result.
constexpr size_t kRequestSize = 20;
constexpr size_t kReplySize = 12;
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusMalformed = 87;
constexpr uint32_t kStatusFailed = 1;
constexpr int kRequestWaitMs = 2000;  // a peer that connects and says nothing is dropped after this
constexpr const char* kInfoSuffix = ".window";

// Neither waits for room in the socket nor reports a failure, so a sender that has gone or does
// not read cannot hold up the calling thread.
void sendReply(int fd, uint32_t status, int64_t result) {
  uint8_t reply[kReplySize];
  le::writeU32(reply, 0, status);
  le::writeU64(reply, 4, static_cast<uint64_t>(result));
  ::send(fd, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower() is defined only for unsigned char values and EOF, hence the casts for bytes of 0x80
  // and above.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::string> windowDirectory(std::string* error) {
  const auto base = locations::userPrivateDir(error);
  if (!base) return std::nullopt;
  return locations::ensurePrivateDir(*base + "/windows", error) ? std::optional(*base + "/windows") : std::nullopt;
}

struct Window::Impl {
  // A request with its open connection: the reply goes back on peer, and destroying the entry
  // closes it.
  struct Pending {
    UniqueFd peer;
    Message message;
  };

  WindowProc proc;
  std::string socketPath, infoPath;
  UniqueFd listener, notify, stop;
  std::thread thread;
  Mutex lock;  // the listener thread fills the queue, dispatch() empties it
  std::deque<Pending> queue TPX_GUARDED_BY(lock);

  // The thread must end before the members it uses are destroyed; it is not joinable when create()
  // failed before starting it. Requests still queued are closed unanswered, which their senders
  // see as NoWindow.
  ~Impl() {
    if (thread.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(stop.get(), &one, sizeof one);
      thread.join();
    }
    ::unlink(infoPath.c_str());
    ::unlink(socketPath.c_str());
  }

  // Reads one request from a new connection; a malformed one is answered at once.
  void serve(UniqueFd peer) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
    pollfd p{peer.get(), POLLIN, 0};
    // Connections are served one at a time, so this limit is also how long a silent peer can hold
    // up the next one.
    if (::poll(&p, 1, kRequestWaitMs) <= 0) return;
    // One byte more than a request, so that a longer message shows as 21 bytes and is refused, not
    // cut to a valid 20.
    uint8_t buf[kRequestSize + 1];
    const ssize_t n = ::recv(peer.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return;  // a look-up probing whether the window lives
    if (n != static_cast<ssize_t>(kRequestSize)) {
      sendReply(peer.get(), kStatusMalformed, 0);
      return;
    }
    Message m{le::readU32(buf, 0), le::readU64(buf, 4), static_cast<int64_t>(le::readU64(buf, 12))};
    MutexLock guard(lock);
    queue.push_back({std::move(peer), m});
    const uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(notify.get(), &one, sizeof one);
  }

  void listen() {
    while (true) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      // Looked at before the listener, so that ending does not wait for pending connections. After
      // an interrupted poll both revents are zero and the loop goes round.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.valid()) serve(std::move(peer));
    }
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::create(std::string_view className, std::string_view title, WindowProc proc,
                                       std::string* error) {
  const auto dir = windowDirectory(error);
  if (!dir) return nullptr;
  static std::atomic<unsigned> serial{0};
  auto impl = std::make_unique<Impl>();
  impl->proc = std::move(proc);
  // File names come from the process and a counter, never from the class or title.
  const std::string base = *dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  impl->socketPath = base;
  sockaddr_un addr;
  if (!seqpacket::address(base, addr)) {
    if (error) *error = "the window directory's path is too long for a socket: " + *dir;
    return nullptr;
  }
  ::unlink(base.c_str());  // left by an earlier process with this id
  impl->listener.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  // Non-blocking, so that a dispatch() with nothing signalled returns from its read at once.
  impl->notify.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  impl->stop.reset(::eventfd(0, EFD_CLOEXEC));
  if (!impl->listener.valid() || !impl->notify.valid() || !impl->stop.valid() ||
      ::bind(impl->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl->listener.get(), 16) != 0) {
    if (error) *error = "cannot listen on " + base + ": " + std::strerror(errno);
    return nullptr;
  }
  // Published only once the socket listens: class and title, each zero-terminated.
  impl->infoPath = base + kInfoSuffix;
  // The temporary name lacks the suffix findWindow() looks for, and the rename puts the file in
  // place as a whole, so a look-up does not meet a half-written one.
  const std::string temp = base + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << className << '\0' << title << '\0';
    if (!out.flush()) {
      if (error) *error = "cannot write " + temp;
      return nullptr;
    }
  }
  if (::rename(temp.c_str(), impl->infoPath.c_str()) != 0) {
    if (error) *error = "cannot publish " + impl->infoPath;
    return nullptr;
  }
  // The thread keeps a plain pointer: moving the unique_ptr leaves the Impl where it is, and its
  // destructor joins the thread.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->listen(); });
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

int Window::notifyFd() const { return impl_->notify.get(); }

void Window::dispatch() {
  // The counter is cleared before the queue is emptied: a request arriving in between raises it
  // again, at worst waking the owner for nothing. The other way round, its wake-up could be lost.
  uint64_t drained = 0;
  [[maybe_unused]] auto n = ::read(impl_->notify.get(), &drained, sizeof drained);
  while (true) {
    Impl::Pending next;
    {
      // Held only to take one entry, so the listener can go on queuing while the procedure runs.
      MutexLock guard(impl_->lock);
      if (impl_->queue.empty()) return;
      next = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    uint32_t status = kStatusOk;
    int64_t result = 0;
    try {
      result = impl_->proc ? impl_->proc(next.message) : 0;
    } catch (...) {
      // An exception ends only this request: its sender gets Refused and the loop goes on.
      status = kStatusFailed;
    }
    sendReply(next.peer.get(), status, result);
  }
}

bool Window::waitAndDispatch(int timeoutMs) {
  pollfd p{impl_->notify.get(), POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  dispatch();
  return true;
}

std::optional<WindowRef> findWindow(const std::optional<std::string>& className,
                                    const std::optional<std::string>& title) {
  const auto dir = windowDirectory();
  if (!dir) return std::nullopt;
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(*dir, ec))
    if (e.path().extension() == kInfoSuffix) entries.push_back(e.path());
  // The first match wins, in the order of text and not of age or number: 100-1 comes before 99-1.
  std::sort(entries.begin(), entries.end());
  for (const auto& info : entries) {
    std::ifstream in(info, std::ios::binary);
    std::string cls, ttl;
    if (!std::getline(in, cls, '\0') || !std::getline(in, ttl, '\0')) continue;
    // An absent class or title matches any window.
    if ((className && !equalNoCase(cls, *className)) || (title && !equalNoCase(ttl, *title))) continue;
    auto socketPath = info;
    socketPath.replace_extension();
    // The probe connection closes at the end of this condition and reaches serve() as a read of 0
    // bytes.
    if (!seqpacket::connect(socketPath.string()).valid()) {  // its program has gone
      fs::remove(info, ec);
      fs::remove(socketPath, ec);
      continue;
    }
    return WindowRef{socketPath.string(), cls, ttl};
  }
  return std::nullopt;
}

// Sets result only on Ok. timeoutMs covers the wait for the reply, while connecting has its own
// limit. After TimedOut the window may still handle the message.
SendResult sendMessage(const WindowRef& window, const Message& message, int64_t& result, int timeoutMs) {
  UniqueFd fd = seqpacket::connect(window.socketPath);
  if (!fd.valid()) return SendResult::NoWindow;
  uint8_t request[kRequestSize];
  le::writeU32(request, 0, message.message);
  le::writeU64(request, 4, message.wParam);
  le::writeU64(request, 12, static_cast<uint64_t>(message.lParam));
  uint8_t reply[kReplySize];
  switch (seqpacket::exchange(fd.get(), request, reply, timeoutMs)) {
    case seqpacket::Exchange::NoPeer: return SendResult::NoWindow;
    case seqpacket::Exchange::TimedOut: return SendResult::TimedOut;
    case seqpacket::Exchange::Ok: break;
  }
  if (le::readU32(reply, 0) != kStatusOk) return SendResult::Refused;
  result = static_cast<int64_t>(le::readU64(reply, 4));
  return SendResult::Ok;
}

}  // namespace tpx::win
