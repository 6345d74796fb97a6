#include "tpx/platform/control/control_device.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tpx/platform/control/control_wire.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

constexpr uint32_t kEcho = 0x220004;
constexpr uint32_t kHold = 0x220008;
constexpr uint32_t kRelease = 0x22000C;
constexpr uint32_t kSetEvent = 0x220014;  // function 5: carries an event handle at [1..4]
constexpr uint32_t kWhoAmI = 0x220010;

// A handler that echoes, holds requests until released, sets handed-over events, and
// cancels what a closing handle still has held.
class TestHandler final : public ControlHandler {
 public:
  uint32_t createStatus = status::kSuccess;

  uint32_t onCreate(const HandleInfo&) override { return createStatus; }

  void onRequest(const RequestPtr& r) override {
    switch (r->code()) {
      case kEcho: r->complete(status::kSuccess, r->input()); return;
      case kHold: {
        std::lock_guard lock(mu_);
        held_.push_back(r);
        cv_.notify_all();
        return;
      }
      case kRelease: {
        std::vector<RequestPtr> held;
        {
          std::lock_guard lock(mu_);
          held.swap(held_);
        }
        const uint8_t done[] = {'o', 'k'};
        for (auto& h : held) h->complete(status::kSuccess, done);
        r->complete(status::kSuccess);
        return;
      }
      case kSetEvent: {
        UniqueFd fd = r->takeFd(0);
        if (!isEventFd(fd.get())) {
          r->complete(status::kInvalidHandle);
          return;
        }
        setEventFd(fd.get());
        r->complete(status::kSuccess);
        return;
      }
      case kWhoAmI: {
        uint8_t out[8];
        wire::writeU32(out, static_cast<uint32_t>(r->handle().pid));
        wire::writeU32(out + 4, static_cast<uint32_t>(r->handle().id));
        r->complete(status::kSuccess, out);
        return;
      }
      default: r->complete(status::kInvalidDeviceRequest);
    }
  }

  void onCleanup(const HandleInfo& h) override {
    std::lock_guard lock(mu_);
    for (auto it = held_.begin(); it != held_.end();) {
      if ((*it)->handle().id == h.id) {
        (*it)->complete(status::kCancelled);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
    cleaned_.push_back(h.id);
    cv_.notify_all();
  }

  bool waitHeld(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return held_.size() >= n; });
  }
  bool waitCleaned(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return cleaned_.size() >= n; });
  }
  size_t heldCount() {
    std::lock_guard lock(mu_);
    return held_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RequestPtr> held_;
  std::vector<uint64_t> cleaned_;
};

class ControlDeviceTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  TestHandler handler;
  ControlServer server{sandbox.runtimeDir() + "/TestDev", handler};

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
  }
  ControlClient open() {
    ControlClient c;
    EXPECT_EQ(c.open("\\\\.\\TestDev"), status::kSuccess);
    return c;
  }
};

TEST_F(ControlDeviceTest, RequestsAndRepliesAcrossTwoProcessesWithEventPassing) {
  const pid_t child = ::fork();
  if (child == 0) {
    ControlClient c;
    if (c.open("\\\\.\\TestDev") != status::kSuccess) _exit(1);
    // Echo, with the reply cut to the output room.
    const uint8_t in[] = {1, 2, 3, 4, 5};
    uint8_t out[3] = {};
    uint32_t returned = 0, st = 0;
    if (!c.ioControl(kEcho, in, out, returned, &st) || returned != 3 || out[2] != 3) _exit(2);
    // Credentials: the server sees this process.
    uint8_t who[8];
    if (!c.ioControl(kWhoAmI, {}, who, returned) || wire::readU32(who) != static_cast<uint32_t>(::getpid())) _exit(3);
    // An eventfd handed over is set by the server and wakes this process.
    Event e(true, false);
    uint8_t req[5] = {0};
    wire::writeU32(req + 1, static_cast<uint32_t>(e.handle()));
    if (!c.ioControl(kSetEvent, req, {}, returned) || !e.wait(1000)) _exit(4);
    // A pipe is refused as an event.
    int p[2];
    if (::pipe(p) != 0) _exit(5);
    wire::writeU32(req + 1, static_cast<uint32_t>(p[0]));
    if (c.ioControl(kSetEvent, req, {}, returned, &st) || st != status::kInvalidHandle) _exit(6);
    // An unknown code fails with the handler's status.
    if (c.ioControl(0x220FFC, {}, {}, returned, &st) || st != status::kInvalidDeviceRequest) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ControlDeviceTest, HeldRequestDoesNotStallOtherHandles) {
  ControlClient holder = open();
  std::thread waiting([&] {
    uint8_t out[2] = {};
    uint32_t returned = 0;
    EXPECT_TRUE(holder.ioControl(kHold, {}, out, returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out[0], 'o');
  });
  ASSERT_TRUE(handler.waitHeld(1));

  ControlClient other = open();
  uint8_t out[8];
  uint32_t returned = 0;
  for (int i = 0; i < 20; ++i) {
    const uint8_t in[] = {static_cast<uint8_t>(i)};
    ASSERT_TRUE(other.ioControl(kEcho, in, out, returned));
    EXPECT_EQ(out[0], i);
  }
  ASSERT_TRUE(other.ioControl(kWhoAmI, {}, out, returned));
  EXPECT_EQ(handler.heldCount(), 1u);
  ASSERT_TRUE(other.ioControl(kRelease, {}, {}, returned));  // completes the held one from this thread
  waiting.join();
}

TEST_F(ControlDeviceTest, ClosingAHandleCancelsItsHeldRequests) {
  const pid_t child = ::fork();
  if (child == 0) {
    ControlClient c;
    if (c.open("\\\\.\\TestDev") != status::kSuccess) _exit(1);
    uint32_t returned = 0;
    c.ioControl(kHold, {}, {}, returned);  // never answered: killed while it waits
    _exit(2);
  }
  ASSERT_TRUE(handler.waitHeld(1));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(handler.waitCleaned(1));
  EXPECT_EQ(handler.heldCount(), 0u);

  // The server goes on serving.
  ControlClient c = open();
  uint8_t out[1];
  uint32_t returned = 0;
  const uint8_t in[] = {7};
  EXPECT_TRUE(c.ioControl(kEcho, in, out, returned));
}

TEST_F(ControlDeviceTest, MalformedMessagesAreRefusedWithoutHarm) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, server.path().c_str());
  UniqueFd raw(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
  ASSERT_EQ(::connect(raw.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  uint8_t created[4];
  ASSERT_EQ(::recv(raw.get(), created, 4, 0), 4);
  EXPECT_EQ(wire::readU32(created), status::kSuccess);

  auto expectRefused = [&](std::vector<uint8_t> message) {
    ASSERT_EQ(::send(raw.get(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    uint8_t reply[16];
    ASSERT_EQ(::recv(raw.get(), reply, sizeof reply, 0), 8);
    EXPECT_EQ(wire::readU32(reply), status::kInvalidParameter);
    EXPECT_EQ(wire::readU32(reply + 4), 0u);
  };
  expectRefused({1, 2, 3});  // shorter than a header
  auto longer = wire::encodeRequest(kEcho, std::vector<uint8_t>{1, 2}, 2);
  longer.push_back(0);
  expectRefused(longer);                                // length disagrees with in_len
  expectRefused(wire::encodeRequest(kEcho, {}, 5000));  // out_len too large
  expectRefused(std::vector<uint8_t>(6000, 0xAB));      // larger than any request
  expectRefused({});                                    // empty

  // The same handle still works afterwards.
  const auto good = wire::encodeRequest(kEcho, std::vector<uint8_t>{9}, 1);
  ASSERT_EQ(::send(raw.get(), good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
  uint8_t reply[16];
  ASSERT_EQ(::recv(raw.get(), reply, sizeof reply, 0), 9);
  EXPECT_EQ(reply[8], 9);
}

// A raw connection to a socket path, with its create status; -1 when none came in 5 s.
std::pair<UniqueFd, int64_t> connectRaw(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  UniqueFd sock(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  const timeval limit{5, 0};
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  uint8_t b[4];
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::recv(sock.get(), b, 4, 0) != 4)
    return {std::move(sock), -1};
  return {std::move(sock), wire::readU32(b)};
}

// Sends one request with fds attached (as SCM_RIGHTS).
void sendWithFds(int sock, const std::vector<uint8_t>& message, const std::vector<int>& fds) {
  iovec iov{const_cast<uint8_t*>(message.data()), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  ASSERT_EQ(::sendmsg(sock, &msg, 0), static_cast<ssize_t>(message.size()));
}

// The fds that ride with a request are closed once it is answered, also while the handle
// stays open and idle: the write end of a pipe sent along reads as closed then.
TEST_F(ControlDeviceTest, DescriptorsOfARequestAreClosedWhenItIsAnswered) {
  for (const uint32_t code : {kEcho, kHold}) {  // answered at once; answered later from another handle
    auto [sock, created] = connectRaw(server.path());
    ASSERT_EQ(created, status::kSuccess);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    UniqueFd readEnd(p[0]);
    sendWithFds(sock.get(), wire::encodeRequest(code, {}, 0), {p[1], p[1]});
    ::close(p[1]);
    pollfd pf{readEnd.get(), POLLIN, 0};
    if (code == kHold) {
      ASSERT_TRUE(handler.waitHeld(1));
      EXPECT_EQ(::poll(&pf, 1, 50), 0) << "closed while the request was still held";
      ControlClient other = open();
      uint32_t returned = 0;
      ASSERT_TRUE(other.ioControl(kRelease, {}, {}, returned));
    }
    uint8_t reply[16];
    ASSERT_GE(::recv(sock.get(), reply, sizeof reply, 0), 8);
    EXPECT_EQ(::poll(&pf, 1, 2000), 1) << std::hex << code;
    EXPECT_TRUE(pf.revents & POLLHUP) << std::hex << code;
  }
}

TEST_F(ControlDeviceTest, CreateStatusAndSocketMode) {
  struct stat st {};
  ASSERT_EQ(::stat(server.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0007, 0u);  // never open to others

  handler.createStatus = status::kDeletePending;
  ControlClient c;
  EXPECT_EQ(c.open("\\\\.\\TestDev"), status::kDeletePending);
  EXPECT_FALSE(c.isOpen());
  EXPECT_EQ(c.open("\\\\.\\NoSuchDevice"), status::kObjectNameNotFound);

  // A second server on the same live socket is refused.
  ControlServer second(server.path(), handler);
  std::string error;
  EXPECT_FALSE(second.start(error));
}

TEST_F(ControlDeviceTest, StoppingTheServerCancelsAndUnblocksClients) {
  ControlClient holder = open();
  uint32_t st = 0;
  std::thread waiting([&] {
    uint32_t returned = 0;
    EXPECT_FALSE(holder.ioControl(kHold, {}, {}, returned, &st));
  });
  ASSERT_TRUE(handler.waitHeld(1));
  server.stop();
  waiting.join();
  EXPECT_EQ(st, status::kDeviceNotConnected);
  EXPECT_TRUE(handler.waitCleaned(1));
}

// A device that does not answer in time: the request fails with a time-out, and the
// handle is broken from then on, so the late reply is never taken for another request's.
TEST_F(ControlDeviceTest, AnUnansweredRequestTimesOutAndBreaksTheHandle) {
  ControlClient c;
  c.setWaitMs(200);
  ASSERT_EQ(c.open("\\\\.\\TestDev"), status::kSuccess);
  EXPECT_TRUE(c.connected());
  uint32_t returned = 0, st = 0;
  EXPECT_FALSE(c.ioControl(kHold, {}, {}, returned, &st));
  EXPECT_EQ(st, status::kIoTimeout);
  EXPECT_FALSE(c.connected());
  ControlClient other = open();
  ASSERT_TRUE(other.ioControl(kRelease, {}, {}, returned));  // the held one is answered now
  const uint8_t in[] = {9};
  uint8_t out[2] = {};
  EXPECT_FALSE(c.ioControl(kEcho, in, out, returned, &st));
  EXPECT_EQ(st, status::kInvalidHandle);
  EXPECT_EQ(out[0], 0) << "the late reply is not handed to the next request";
}

TEST_F(ControlDeviceTest, AHandleKnowsWhenItsDeviceHasGone) {
  ControlClient c = open();
  EXPECT_TRUE(c.connected());
  server.stop();
  EXPECT_FALSE(c.connected());
  uint32_t returned = 0, st = 0;
  EXPECT_FALSE(c.ioControl(kEcho, {}, {}, returned, &st));
  EXPECT_FALSE(c.isOpen());
  ControlServer restarted(server.path(), handler);
  std::string error;
  ASSERT_TRUE(restarted.start(error)) << error;
  EXPECT_EQ(c.open("\\\\.\\TestDev"), status::kSuccess) << "a new device opens on the same handle";
  EXPECT_TRUE(c.connected());
}

// A device whose server does not take connections (a stopped driver): the open fails with a
// time-out instead of blocking.
TEST(ControlClientWaits, AServerThatNeverAcceptsTimesTheOpenOut) {
  testing::Sandbox sandbox;
  const std::string path = sandbox.runtimeDir() + "/Stalled";
  UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  std::vector<ControlClient> clients(4);
  for (auto& c : clients) {
    c.setWaitMs(200);
    EXPECT_EQ(c.open("\\\\.\\Stalled"), status::kIoTimeout);
    EXPECT_FALSE(c.isOpen());
  }
}

// CPU time (user + system) a process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15 of the line
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// A server in a child process, with a descriptor limit of its own; the test talks to it.
struct ServerChild {
  pid_t pid = -1;
  UniqueFd done;  // closing it ends the child

  ServerChild(const std::string& path, rlim_t nofile) {
    int ready[2], end[2];
    if (::pipe(ready) != 0 || ::pipe(end) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(end[1]);
      const rlimit limit{nofile, nofile};
      TestHandler handler;
      ControlServer server(path, handler, {0600, "", {}});
      std::string error;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || !server.start(error)) _exit(1);
      (void)!::write(ready[1], "r", 1);
      char c;
      while (::read(end[0], &c, 1) > 0) {}
      server.stop();
      _exit(0);
    }
    ::close(ready[1]);
    ::close(end[0]);
    done.reset(end[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) pid = -1;
    ::close(ready[0]);
  }
  int finish() {
    done.reset();
    int st = -1;
    ::waitpid(pid, &st, 0);
    return st;
  }
};

// A thousand idle clients: the server keeps at most its cap of handles, answers every
// further client (refused as a full device, also when it has no descriptors left), keeps
// serving the handles it has, stays idle, and takes new handles again once some close.
TEST(ControlServerLimits, AThousandIdleClientsAreAnsweredAndTheServerStaysIdle) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < 2048) GTEST_SKIP() << "needs 2048 descriptors";
  own.rlim_cur = std::max<rlim_t>(own.rlim_cur, 2048);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

  struct Case {
    rlim_t serverNofile;
    bool capReached;  // else the descriptors run out first
  };
  std::vector<Case> cases = {{4096, true}};
#if !defined(__SANITIZE_ADDRESS__)
  // Out of descriptors, the sanitizers' own memory checks (which need a pipe) fail and
  // report a false "invalid vptr"; this case runs in the plain build only.
  cases.push_back({200, false});
#endif
  for (const Case& k : cases) {
    testing::Sandbox sandbox;
    const std::string path = sandbox.runtimeDir() + "/Limited";
    ServerChild child(path, k.serverNofile);
    ASSERT_GT(child.pid, 0);

    std::vector<UniqueFd> open;
    size_t refused = 0;
    for (int i = 0; i < 1000; ++i) {
      auto [sock, created] = connectRaw(path);
      ASSERT_NE(created, -1) << "client " << i << " got no answer (limit " << k.serverNofile << ")";
      if (created == status::kSuccess) {
        ASSERT_EQ(refused, 0u) << "a handle was given after a refusal";
        open.push_back(std::move(sock));
      } else {
        ASSERT_EQ(created, status::kInsufficientResources);
        ++refused;
      }
    }
    if (k.capReached)
      EXPECT_EQ(open.size(), kMaxControlHandles);
    else
      EXPECT_LT(open.size(), kMaxControlHandles);
    ASSERT_FALSE(open.empty());

    // Idle while full: no spinning on the listening socket.
    const long before = cpuTicks(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuTicks(child.pid) - before, ::sysconf(_SC_CLK_TCK) / 5) << "limit " << k.serverNofile;

    // The handles it has still answer; after some close, new clients get handles again.
    const auto echo = wire::encodeRequest(kEcho, std::vector<uint8_t>{7}, 1);
    ASSERT_EQ(::send(open.front().get(), echo.data(), echo.size(), 0), static_cast<ssize_t>(echo.size()));
    uint8_t reply[16];
    EXPECT_EQ(::recv(open.front().get(), reply, sizeof reply, 0), 9);
    open.resize(open.size() - 10);
    int64_t created = -1;
    for (int attempt = 0; attempt < 50 && created != status::kSuccess; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      created = connectRaw(path).second;
    }
    EXPECT_EQ(created, status::kSuccess) << "limit " << k.serverNofile;
    open.clear();
    const int st = child.finish();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
}

// When no thread can be started for a new handle (a process limit reached), that one
// connection is refused and logged; the server lives on and serves the next one.
TEST(ControlServerLimits, AConnectionWithoutAThreadIsRefusedAndTheServerGoesOn) {
  testing::Sandbox sandbox;
  const std::string path = sandbox.runtimeDir() + "/Threadless";
  int ready[2], command[2], log[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(command), 0);
  ASSERT_EQ(::pipe(log), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd : {ready[0], command[1], log[0]}) ::close(fd);
    TestHandler handler;
    ControlServer server(
        path, handler, {0600, "", [&](const std::string& text) { (void)!::write(log[1], text.data(), text.size()); }});
    std::string error;
    if (!server.start(error)) _exit(1);
    // The process limit binds only a user other than root.
    if (::getuid() == 0 && ::setuid(65534) != 0) _exit(2);
    rlimit nproc{};
    ::getrlimit(RLIMIT_NPROC, &nproc);
    const rlim_t hard = nproc.rlim_max;
    nproc.rlim_cur = 1;
    if (::setrlimit(RLIMIT_NPROC, &nproc) != 0) _exit(3);
    (void)!::write(ready[1], "r", 1);
    char c;
    if (::read(command[0], &c, 1) != 1) _exit(4);
    nproc.rlim_cur = hard;
    if (::setrlimit(RLIMIT_NPROC, &nproc) != 0) _exit(5);
    (void)!::write(ready[1], "r", 1);
    while (::read(command[0], &c, 1) > 0) {}
    server.stop();
    _exit(0);
  }
  ::close(command[0]);
  ::close(log[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  for (int i = 0; i < 2; ++i) EXPECT_EQ(connectRaw(path).second, status::kInsufficientResources);
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the server process ended";

  ASSERT_EQ(::write(command[1], "u", 1), 1);  // the limit lifted
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto [sock, created] = connectRaw(path);
  EXPECT_EQ(created, status::kSuccess);
  const auto echo = wire::encodeRequest(kEcho, std::vector<uint8_t>{7}, 1);
  ASSERT_EQ(::send(sock.get(), echo.data(), echo.size(), 0), static_cast<ssize_t>(echo.size()));
  uint8_t reply[16];
  EXPECT_EQ(::recv(sock.get(), reply, sizeof reply, 0), 9);
  sock.reset();

  ::close(command[1]);
  int st = -1;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  char text[512] = {};
  (void)!::read(log[0], text, sizeof text - 1);
  EXPECT_NE(std::string(text).find("cannot start a thread"), std::string::npos) << text;
  EXPECT_EQ(std::string(text).find("cannot start a thread", 1), std::string(text).find("cannot start a thread"))
      << "said once for a run of refusals";
  for (int fd : {ready[0], ready[1], log[0]}) ::close(fd);
}

}  // namespace
}  // namespace tpx
