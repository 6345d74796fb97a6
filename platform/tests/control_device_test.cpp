/*
 * Runs a ControlServer on a socket in the sandbox and drives it through ControlClient, from
 * threads, from forked processes and once over a raw socket. Each request reaches TestHandler,
 * which either completes it at once or keeps it in held_ until a release request or the closing of
 * its handle completes it. The tests wait on the handler's condition variable before they take the
 * next step, so the order of events does not hang on sleeps.
 */
#include "tpx/platform/control_device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "tpx/platform/control_wire.h"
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
  // Set it before a client opens, since onCreate hands it back as the result of that open.
  uint32_t createStatus = status::kSuccess;

  uint32_t onCreate(const HandleInfo&) override { return createStatus; }

  void onRequest(const RequestPtr& r) override {
    switch (r->code()) {
      case kEcho:
        // The whole input is passed on; cutting it to the caller's output room happens behind
        // complete().
        r->complete(status::kSuccess, r->input());
        return;
      case kHold: {
        std::lock_guard lock(mu_);
        // Returning without completing leaves the client blocked in ioControl. The pointer kept
        // here is what lets another request's handling answer it later.
        held_.push_back(r);
        cv_.notify_all();
        return;
      }
      case kRelease: {
        // Swapping the list out under the lock gives this call sole charge of those requests, so
        // onCleanup cannot find and complete them a second time, and the replies go out without
        // mu_ held.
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
        // The number in the input bytes belongs to the client's descriptor table, so the handler
        // uses the descriptor that was passed along, here the first one.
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
        // Two 32-bit fields: the client's pid at offset 0 and the low half of the handle id at
        // offset 4.
        uint8_t out[8];
        wire::writeU32(out, static_cast<uint32_t>(r->handle().pid));
        wire::writeU32(out + 4, static_cast<uint32_t>(r->handle().id));
        r->complete(status::kSuccess, out);
        return;
      }
      default:
        r->complete(status::kInvalidDeviceRequest);
    }
  }

  void onCleanup(const HandleInfo& h) override {
    std::lock_guard lock(mu_);
    for (auto it = held_.begin(); it != held_.end();) {
      if ((*it)->handle().id == h.id) {
        (*it)->complete(status::kCancelled);
        // erase returns the next element, so only the other branch advances the iterator.
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
    // Recorded after the cancellations and under the same lock, so once waitCleaned sees this
    // handle, heldCount no longer includes its requests.
    cleaned_.push_back(h.id);
    cv_.notify_all();
  }

  // Returns false after five seconds instead of hanging the test. The predicate also covers a
  // request that was held before the wait began.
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
  // Declared last because it uses the sandbox's folder and the handler; it is therefore also
  // destroyed first, while both still exist.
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
  // The server was started in SetUp, and fork copies only the calling thread, so the child acts
  // purely as a client of the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    ControlClient c;
    // The child leaves through _exit with a different number for each failed step. That skips the
    // destructors of its copied fixture and keeps gtest from running on in two processes.
    if (c.open("\\\\.\\TestDev") != status::kSuccess) _exit(1);
    // Echo, with the reply cut to the output room.
    const uint8_t in[] = {1, 2, 3, 4, 5};
    uint8_t out[3] = {};
    uint32_t returned = 0, st = 0;
    // Five bytes go in and there is room for three, so returned is 3 and the last byte kept is 3.
    if (!c.ioControl(kEcho, in, out, returned, &st) || returned != 3 || out[2] != 3) _exit(2);
    // Credentials: the server sees this process.
    uint8_t who[8];
    if (!c.ioControl(kWhoAmI, {}, who, returned) || wire::readU32(who) != static_cast<uint32_t>(::getpid())) _exit(3);
    // An eventfd handed over is set by the server and wakes this process.
    Event e(true, false);
    uint8_t req[5] = {0};
    // The handle field starts after one leading byte and holds the child's own descriptor number.
    wire::writeU32(req + 1, static_cast<uint32_t>(e.handle()));
    if (!c.ioControl(kSetEvent, req, {}, returned) || !e.wait(1000)) _exit(4);
    // A pipe is refused as an event.
    int p[2];
    if (::pipe(p) != 0) _exit(5);
    // A pipe end is an open descriptor, so it gets across and it is the handler's isEventFd check
    // that refuses it.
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
  // ioControl blocks until the reply, so the held call needs a thread of its own.
  std::thread waiting([&] {
    uint8_t out[2] = {};
    uint32_t returned = 0;
    EXPECT_TRUE(holder.ioControl(kHold, {}, out, returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out[0], 'o');
  });
  // Without this wait the echoes below could finish before the hold arrives, and would then prove
  // nothing.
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
  // Still held after all the other traffic, so the replies above did not depend on its completion.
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
  // The kill must come after the request is held, or cleanup would have nothing to cancel.
  ASSERT_TRUE(handler.waitHeld(1));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The kernel closes the dead child's socket, but the server notices in its own time, so waitpid
  // alone is not enough.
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
  // A raw socket is used to send messages that encodeRequest or ControlClient would not produce.
  // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one reply.
  UniqueFd raw(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
  ASSERT_EQ(::connect(raw.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  uint8_t created[4];
  // The server first sends the create status by itself. It has to be read here, or each later recv
  // would get the reply before the one it expects.
  ASSERT_EQ(::recv(raw.get(), created, 4, 0), 4);
  EXPECT_EQ(wire::readU32(created), status::kSuccess);

  auto expectRefused = [&](std::vector<uint8_t> message) {
    ASSERT_EQ(::send(raw.get(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    uint8_t reply[16];
    // A refusal is eight bytes: the status, then a returned length of zero, with no data after it.
    ASSERT_EQ(::recv(raw.get(), reply, sizeof reply, 0), 8);
    EXPECT_EQ(wire::readU32(reply), status::kInvalidParameter);
    EXPECT_EQ(wire::readU32(reply + 4), 0u);
  };
  expectRefused({1, 2, 3});                              // shorter than a header
  auto longer = wire::encodeRequest(kEcho, std::vector<uint8_t>{1, 2}, 2);
  longer.push_back(0);
  expectRefused(longer);                                 // length disagrees with in_len
  expectRefused(wire::encodeRequest(kEcho, {}, 5000));   // out_len too large
  expectRefused(std::vector<uint8_t>(6000, 0xAB));       // larger than any request

  // The same handle still works afterwards.
  const auto good = wire::encodeRequest(kEcho, std::vector<uint8_t>{9}, 1);
  ASSERT_EQ(::send(raw.get(), good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
  uint8_t reply[16];
  // Eight bytes of reply header plus the one echoed byte.
  ASSERT_EQ(::recv(raw.get(), reply, sizeof reply, 0), 9);
  EXPECT_EQ(reply[8], 9);
}

TEST_F(ControlDeviceTest, CreateStatusAndSocketMode) {
  struct stat st{};
  ASSERT_EQ(::stat(server.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0007, 0u);  // never open to others

  handler.createStatus = status::kDeletePending;
  ControlClient c;
  // A refused create reaches the caller unchanged and leaves the client closed, so the same object
  // can try another name.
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
  // The handler cancels the held request during cleanup, yet the client reports the lost
  // connection and not kCancelled.
  server.stop();
  waiting.join();
  // st is written by the waiting thread, so it may be read only after the join.
  EXPECT_EQ(st, status::kDeviceNotConnected);
  EXPECT_TRUE(handler.waitCleaned(1));
}

}  // namespace
}  // namespace tpx
