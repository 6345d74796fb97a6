#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include <future>

#include "device_fixture.h"
#include "device_handlers.h"
#include "model_queue.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/control/control_wire.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;
using testing::DeviceFixture;

struct Case {
  uint32_t function;
  std::vector<uint8_t> in;
  uint32_t out;
  uint32_t status;
  std::vector<uint8_t> output;
};

// Lengths, statuses and replies of the codes that need no controller.
TEST_F(DeviceFixture, ControlCodesCheckTheirLengthsAndAnswerByteForByte) {
  startAll(sim::ReportFormat::FiveByteHighFirst, false);
  const uint32_t ok = status::kSuccess, small = status::kBufferTooSmall, bad = status::kInvalidDeviceRequest;
  const Case cases[] = {
      {kGetRotation, {}, 1, bad, {}},
      {kGetRotation, {4}, 1, bad, {}},
      {kGetRotation, {0}, 0, small, {}},
      {kGetRotation, {0}, 1, ok, {0}},
      {kSetRotation, {1}, 1, small, {}},
      {kSetReportMode, {1, 0}, 1, ok, {1}},
      {kGetReportMode, {1}, 1, ok, {2}},
      {kSetReportMode, {1, 3}, 0, small, {}},  // changed all the same
      {kGetReportMode, {1}, 1, ok, {3}},
      {kDisableReport, {2, 2}, 1, ok, {1}},
      {kGetReportStatus, {2}, 1, ok, {1}},
      {kDisableReport, {2, 9}, 1, ok, {1}},
      {kGetReportStatus, {2}, 1, ok, {0}},
      {kEnableUpSound, {0, 1}, 1, ok, {1}},
      {kEnableDownSound, {0, 0}, 1, ok, {1}},
      {kGetSoundStatus, {0}, 2, ok, {0, 1}},
      {kGetSoundStatus, {0}, 1, small, {}},
      {kGetVersion, {3}, 2, ok, {6, 3}},
      {kEnableRightClick, {0, 1}, 1, ok, {1}},
      {kGetRightClick, {0}, 5, ok, {0x90, 0x01, 0, 0, 1}},
      {kGetRightClick, {0}, 4, small, {}},
      {kEnableDoubleClick, {0, 7, 7}, 1, ok, {1}},
      {kGetDoubleClick, {0}, 1, ok, {1}},
      {kGetDoubleClick, {0}, 0, small, {}},
      {kReserved22, {0, 1}, 1, small, {}},
      {kReserved22, {0, 1, 2}, 1, ok, {1}},
      {kReserved26, {0, 1, 2, 3}, 1, small, {}},
      {kReserved26, {0, 1, 2, 3, 4}, 1, ok, {1}},
      {kGetProtocolMode, {0}, 1, bad, {}},
      {50, {0}, 1, bad, {}},
      {kReadBuffer, {1}, 513, small, {}},
      {kReadBuffer, {1}, 0, small, {}},
      {kReadBuffer, {1}, 512, ok, {}},
      {kReadLength, {1}, 3, small, {}},
      {kWriteBuffer, {1, 1, 'R', 0x0D}, 0, small, {}},  // port not open
      {kWriteBuffer, {1, 1, 'R'}, 0, small, {}},
      {kChangeComPort, {1, 17, 0, 0, 0, 0x80, 0x25, 0, 0}, 1, small, {}},
      {kChangeComPort, {1, 0, 0, 0, 0, 0x80, 0x25, 0, 0}, 1, small, {}},
      {kChangeComPort, {1, 9, 0, 0, 0, 0x80, 0x25, 0}, 1, small, {}},
      {kGetComPort, {0}, 1, ok, {0}},  // not opened yet
      {kSetBasePoint, {0, 1, 2, 0, 0, 3, 4, 0, 0}, 0, ok, {}},
      {kGetBasePoint, {0}, 8, ok, {1, 2, 0, 0, 3, 4, 0, 0}},
      {kGetBasePoint, {0}, 7, small, {}},
      {kSaveCalibrationData, std::vector<uint8_t>(24, 0), 1, small, {}},
      {kSetCalPoint, {0, 5, 5}, 0, ok, {}},
      {kIsPenUp, {0}, 1, ok, {0}},
      {kGetCalPoint, {0}, 9, ok, std::vector<uint8_t>(9, 0)},
      {kGetCalPoint, {0}, 8, small, {}},
      {kGetCalibrationData, {0}, 8, ok, {}},
      {kSetCalibrationPoint, {0, 1}, 1, ok, {1}},
      {kSetCalibrationPoint, {0, 3}, 1, ok, {}},
      {kSetManualRightClick, {1}, 0, ok, {}},
      {kSetManualRightClick, {}, 1, small, {}},
      {kAskDisplay, {0x09}, 1, ok, {1}},
      {kQueryDisplay, {}, 4, ok, {0, 0xFF, 0, 0}},
      {kQueryDisplay, {}, 3, small, {}},
      {kSetDisplayArea, std::vector<uint8_t>(17, 0), 1, ok, {0}},
      {kSetDisplayArea, cat({{10}, std::vector<uint8_t>(16, 0)}), 1, ok, {0}},
      {kSetDisplayArea, cat({{2}, u32(65535), u32(0), u32(65535), u32(65535)}), 1, ok, {1}},
      {kSetDisplayArea, std::vector<uint8_t>(16, 1), 1, small, {}},
      {kSetManualRightEvent, {1, 2, 3}, 0, small, {}},
      {kSetDownEvent, {0, 1, 2, 3}, 0, small, {}},
      {kResetController, {0}, 0, status::kDeviceNotConnected, {}},
  };
  for (const auto& c : cases) {
    const Completion r = ioctl(c.function, c.in, c.out);
    EXPECT_EQ(r.status, c.status) << "function " << c.function;
    EXPECT_EQ(r.output, c.output) << "function " << c.function;
  }
  // Rotation without room for the reply: changed and stored, BUFFER_TOO_SMALL all the same.
  EXPECT_EQ(ioctl(kSetRotation, {0, 7}, 0).status, small);
  EXPECT_EQ(ioctl(kGetRotation, {0}, 1).output, std::vector<uint8_t>{7});
  uint32_t stored = 0;
  reg::queryDword(registry, protocol::deviceKey(0), "ReportMode", stored);
  EXPECT_EQ(stored, 0u) << "slot 0 was never loaded";
  // A pipe is no event.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_EQ(ioctl(kSetManualRightEvent, u32(static_cast<uint32_t>(p[0])), 0, {p[0]}).status, status::kInvalidHandle);
  EXPECT_EQ(ioctl(kSetUpEvent, cat({{0}, u32(static_cast<uint32_t>(p[0]))}), 0, {p[0]}).status, status::kInvalidHandle);
  ::close(p[0]);
  ::close(p[1]);
}

TEST_F(DeviceFixture, ChangeComPortSetsTheProtocolTypeAndKeepsAnAttachedPort) {
  startAll();
  EXPECT_EQ(ioctl(kChangeComPort, {0, 5, 0, 0, 0, 0x80, 0x25, 0, 0}, 1).status, status::kSuccess);
  EXPECT_EQ(device->view(0).protocolType, 0);
  EXPECT_EQ(ioctl(kGetComPort, {0}, 1).output, std::vector<uint8_t>{5});
  EXPECT_TRUE(device->portOpen(0));  // still reading COM3
  EXPECT_EQ(ioctl(kChangeComPort, {0, 5, 0, 0, 0, 0x80, 0x25, 0, 0, 7, 0, 0, 0}, 1).status, status::kSuccess);
  EXPECT_EQ(device->view(0).protocolType, 0);
  EXPECT_EQ(ioctl(kChangeComPort, {0, 5, 0, 0, 0, 0x80, 0x25, 0, 0, 3, 0, 0, 0}, 1).status, status::kSuccess);
  EXPECT_EQ(device->view(0).protocolType, 3);
  // WRITE_BUFFER sends up to 10 bytes; 11 bytes of data are too many.
  EXPECT_EQ(ioctl(kWriteBuffer, {0, 1, 'G', 'P', '9', '9', 0x0D, 0, 0, 0, 0}, 0).status, status::kSuccess);
  EXPECT_EQ(ioctl(kWriteBuffer, std::vector<uint8_t>(12, 0), 0).status, status::kBufferTooSmall);
  EXPECT_EQ(ioctl(kResetController, {0}, 0).status, status::kSuccess);
}

TEST_F(DeviceFixture, CaptureAndDisplayQueryThroughTheCodes) {
  startAll();
  ASSERT_EQ(ioctl(kSetCalibrationPoint, {0, 0}, 1).status, status::kSuccess);
  controller->tap(1500, 2500, 400);
  for (int i = 0; i < 200 && ioctl(kIsPenUp, {0}, 1).output != std::vector<uint8_t>{1}; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ioctl(kGetCalibrationData, {0}, 8).output, cat({u32(1500), u32(2500)}));
  EXPECT_TRUE(mouse.records().empty());  // capture makes no pointer input

  ioctl(kAskDisplay, {0x06}, 1);  // position echo 2, layout echo 1
  controller->tap(100, 100, 30);
  mouse.waitFor(kLeftButtonUp);
  EXPECT_EQ(ioctl(kQueryDisplay, {}, 4).output, (std::vector<uint8_t>{1, 0, 2, 1}));
  controller->tap(100, 100, 30);
  EXPECT_EQ(ioctl(kQueryDisplay, {}, 4).output, (std::vector<uint8_t>{1, 0, 2, 1}));
}

TEST_F(DeviceFixture, ManualRightClickThroughTheCodesSignalsTheRightEvent) {
  startAll();
  const int right = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_EQ(ioctl(kSetManualRightEvent, u32(static_cast<uint32_t>(right)), 0, {right}).status, status::kSuccess);
  ioctl(kSetManualRightClick, {1}, 1);
  controller->tap(3000, 3000, 40);
  const auto records = mouse.waitFor(kRightButtonUp);
  EXPECT_EQ(records.front().buttonFlags, kRightButtonDown);
  Event e = Event::adopt(UniqueFd(right));
  EXPECT_TRUE(e.wait(1000));
}

// The real sockets: held requests, cleanup, remove.
class ControlSocketTest : public DeviceFixture {
 protected:
  std::unique_ptr<ControlDeviceHandler> handler;
  std::unique_ptr<ControlServer> server;

  void serve() {
    handler = std::make_unique<ControlDeviceHandler>(*device);
    server = std::make_unique<ControlServer>(sandbox.runtimeDir() + "/TpxRs232D", *handler);
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
  }
  void TearDown() override {
    if (server) server->stop();
    DeviceFixture::TearDown();
  }
  ControlClient open() {
    ControlClient c;
    EXPECT_EQ(c.open("\\\\.\\TpxRs232D"), status::kSuccess);
    return c;
  }

  struct Reply {
    uint32_t status = 0;
    std::vector<uint8_t> output;
  };
  // Sends a request on its own thread; the client must outlive the answer.
  static std::future<Reply> send(ControlClient& c, uint32_t function, std::vector<uint8_t> in, uint32_t out) {
    return std::async(std::launch::async, [&c, function, in = std::move(in), out] {
      Reply r;
      std::vector<uint8_t> room(out);
      uint32_t n = 0;
      c.ioControl(touchCode(function), in, room, n, &r.status);
      room.resize(n);
      r.output = std::move(room);
      return r;
    });
  }
  void waitUntilHeld(size_t count) {
    for (int i = 0; i < 300 && device->heldRequests() < count; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(device->heldRequests(), count);
  }
};

// The ways the queue holds and passes again. Requests held meanwhile are carried out in
// the order they came, with their real results, by the thread that passes the queue (the
// driver-model queue's, in the daemon), also when one of them runs a whole handshake.
struct HoldCase {
  const char* name;
  std::vector<uint8_t> hold;  // PnP minors that make the queue hold
  uint8_t pass;               // the one that makes it pass
};

TEST_F(ControlSocketTest, HeldRequestsAreCarriedOutInOrderWhenTheQueuePassesAndCancelledAtCleanup) {
  const HoldCase cases[] = {
      {"stop and start", {kQueryStopDevice, kStopDevice}, kStartDevice},
      {"cancel stop", {kQueryStopDevice}, kCancelStopDevice},
      {"cancel remove", {kQueryRemoveDevice}, kCancelRemoveDevice},
  };
  startAll();
  serve();
  ModelQueue model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Handles opened first: no handle is created while a removal is pending.
    ControlClient a = open(), b = open(), d = open();
    UniqueFd raw(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, server->path().c_str());
    ASSERT_EQ(::connect(raw.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    uint8_t created[4];
    ASSERT_EQ(::recv(raw.get(), created, 4, 0), 4);
    for (uint8_t minor : c.hold) ASSERT_EQ(admin(kMajorPnp, minor).status, status::kSuccess);

    // Close, then reopen: carried out the other way round the port would end closed.
    auto closed = send(a, kCloseComPort, {0}, 0);
    waitUntilHeld(1);
    auto reopened = send(b, kReopenComPort, {0}, 1);
    waitUntilHeld(2);
    auto rotated = send(d, kSetRotation, {0, 2}, 1);
    waitUntilHeld(3);
    // A handle that sends a request by hand and goes away while it is held: that one is
    // cancelled, the others stay held.
    const uint8_t in[] = {1};
    const auto message = wire::encodeRequest(touchCode(kGetVersion), in, 2);
    ASSERT_EQ(::send(raw.get(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    waitUntilHeld(4);
    raw.reset();
    for (int i = 0; i < 100 && device->heldRequests() > 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(device->heldRequests(), 3u);
    EXPECT_EQ(reopened.wait_for(50ms), std::future_status::timeout);  // still held

    const size_t framesBefore = controller->receivedFrames().size();
    model.run([&] { EXPECT_EQ(admin(kMajorPnp, c.pass).status, status::kSuccess); });
    EXPECT_EQ(device->pnpState(), PnpState::Started);
    EXPECT_EQ(closed.get().status, status::kSuccess);
    const Reply r = reopened.get();
    EXPECT_EQ(r.status, status::kSuccess);
    EXPECT_EQ(r.output, std::vector<uint8_t>{1});
    EXPECT_EQ(rotated.get().output, std::vector<uint8_t>{1});
    EXPECT_TRUE(device->portOpen(0));
    const auto frames = controller->receivedFrames();
    ASSERT_GT(frames.size(), framesBefore);
    EXPECT_EQ(frames[framesBefore], "Z");  // the reopen's handshake
    EXPECT_EQ(ioctl(kGetRotation, {0}, 1).output, std::vector<uint8_t>{2});
    ioctl(kSetRotation, {0, 0}, 1);
  }
}

// Removal, orderly (query remove, remove) or not (surprise removal, remove): a removed
// device carries out nothing, its ports stay closed; a create while it is removed but not
// gone answers DELETE_PENDING, and once it is gone, UNSUCCESSFUL.
struct RemovalCase {
  const char* name;
  uint8_t first;      // query remove or surprise removal
  bool requestsHeld;  // after the first step: held until remove, or failed at once
};

TEST_F(ControlSocketTest, RemovalFailsRequestsAndCreate) {
  const RemovalCase cases[] = {
      {"orderly", kQueryRemoveDevice, true},
      {"surprise", kSurpriseRemoval, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAll();
    serve();
    ControlClient client = open();
    ASSERT_EQ(admin(kMajorPnp, c.first).status, status::kSuccess);
    ControlClient late;
    EXPECT_EQ(late.open("\\\\.\\TpxRs232D"), status::kDeletePending);
    auto reopen = send(client, kReopenComPort, {0}, 1);
    if (c.requestsHeld) {
      waitUntilHeld(1);
      ASSERT_EQ(admin(kMajorPnp, kRemoveDevice).status, status::kSuccess);
      EXPECT_EQ(reopen.get().status, status::kDeletePending);
    } else {
      EXPECT_EQ(reopen.get().status, status::kDeletePending);
      EXPECT_FALSE(device->portOpen(0));
      ASSERT_EQ(admin(kMajorPnp, kRemoveDevice).status, status::kSuccess);
    }
    EXPECT_EQ(device->pnpState(), PnpState::Removed);
    EXPECT_FALSE(device->portOpen(0));
    EXPECT_EQ(send(client, kGetVersion, {0}, 2).get().status, status::kDeletePending);
    EXPECT_EQ(late.open("\\\\.\\TpxRs232D"), status::kUnsuccessful);
    EXPECT_EQ(admin(kMajorPnp, kStartDevice).status, status::kDeletePending);
    server->stop();
    server.reset();
    device.reset();
    controller->stop();
  }
}

// Another process that hands its own down and up events for slot 0 over when told. It is
// forked before the test starts any thread, and does what the pipe says: 'h' hand over
// (answers the two statuses), 'w' wait for the down event last accepted (answers whether
// it came); anything else, or the pipe closing, ends it.
class EventOwner {
 public:
  EventOwner() {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      serve(toChild[0], fromChild[1]);
      _exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    commands_.reset(toChild[1]);
    answers_.reset(fromChild[0]);
  }
  ~EventOwner() { end(); }

  std::array<uint32_t, 2> handOver() {
    std::array<uint32_t, 2> statuses{~0u, ~0u};
    ask('h', statuses.data(), sizeof statuses);
    return statuses;
  }
  bool downEventCame() {
    uint32_t came = 0;
    ask('w', &came, sizeof came);
    return came == 1;
  }
  void end() {
    // Told in words: a later owner's child holds this pipe's write end too.
    if (commands_.valid() && ::write(commands_.get(), "x", 1) != 1) ADD_FAILURE() << "the event owner is gone";
    commands_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void ask(char command, void* answer, size_t size) {
    if (::write(commands_.get(), &command, 1) != 1 ||
        ::read(answers_.get(), answer, size) != static_cast<ssize_t>(size))
      ADD_FAILURE() << "the event owner did not answer";
  }
  static void serve(int commands, int answers) {
    ControlClient client;
    std::vector<UniqueFd> events;  // kept: the driver refers to them
    int acceptedDown = -1;
    char command = 0;
    while (::read(commands, &command, 1) == 1) {
      if (command == 'h') {
        uint32_t statuses[2] = {~0u, ~0u};
        if (!client.isOpen()) client.open("\\\\.\\TpxRs232D");
        for (uint32_t function : {kSetDownEvent, kSetUpEvent}) {
          events.emplace_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
          std::vector<uint8_t> in{0};
          appendU32(in, static_cast<uint32_t>(events.back().get()));
          uint32_t n = 0;
          client.ioControl(touchCode(function), in, {}, n, &statuses[function == kSetDownEvent ? 0 : 1]);
          if (function == kSetDownEvent && statuses[0] == status::kSuccess) acceptedDown = events.back().get();
        }
        if (::write(answers, statuses, sizeof statuses) != sizeof statuses) return;
      } else if (command == 'w') {
        Event down = Event::adopt(UniqueFd(::dup(acceptedDown)));
        const uint32_t came = down.valid() && down.wait(3000) ? 1 : 0;
        if (::write(answers, &came, sizeof came) != sizeof came) return;
      } else {
        return;
      }
    }
  }

  pid_t pid_ = -1;
  UniqueFd commands_, answers_;
};

// A slot keeps the down and up events of a process while it lives; once it has ended (a
// restarted event service), another process's events take their place and are set.
TEST_F(ControlSocketTest, DownAndUpEventsPassToANewOwnerOnceTheirOwnerHasEnded) {
  EventOwner first, second;
  startAll();
  serve();
  const std::array<uint32_t, 2> accepted{status::kSuccess, status::kSuccess};
  const std::array<uint32_t, 2> refused{status::kUnsuccessful, status::kUnsuccessful};
  EXPECT_EQ(first.handOver(), accepted);
  EXPECT_EQ(second.handOver(), refused);  // the first owner lives
  first.end();
  EXPECT_EQ(second.handOver(), accepted);
  EXPECT_EQ(second.handOver(), refused);  // and now the second one's are kept
  controller->tap(1000, 1000, 40);
  EXPECT_TRUE(second.downEventCame());
}

TEST_F(DeviceFixture, DriverModelRequests) {
  startAll(sim::ReportFormat::FiveByteHighFirst, false);
  // Capabilities: version 1, size 64.
  std::vector<uint8_t> caps(64, 0);
  caps[0] = 64;
  caps[2] = 1;
  EXPECT_EQ(admin(kMajorPnp, kQueryCapabilities, caps, 64).status, status::kSuccess);
  caps[2] = 2;
  EXPECT_EQ(admin(kMajorPnp, kQueryCapabilities, caps, 64).status, status::kUnsuccessful);
  // WMI: the 24-byte block, too small a buffer, set the value, wrong item and GUID.
  auto q = admin(kMajorSystemControl, kQuerySingleInstance, u32(0), 24);
  ASSERT_EQ(q.status, status::kSuccess);
  EXPECT_EQ(q.output.size(), 24u);
  EXPECT_EQ(q.output[0], 3);
  EXPECT_EQ(q.output[4], 18);
  EXPECT_EQ(q.output[6], '2');
  q = admin(kMajorSystemControl, kQuerySingleInstance, u32(0), 10);
  EXPECT_EQ(q.status, status::kBufferTooSmall);
  EXPECT_EQ(q.output, u32(24));
  EXPECT_EQ(admin(kMajorSystemControl, kChangeSingleItem, cat({u32(0), u32(1), u32(9)})).status, status::kSuccess);
  EXPECT_EQ(admin(kMajorSystemControl, kQueryAllData, u32(0), 24).output[0], 9);
  EXPECT_EQ(admin(kMajorSystemControl, kChangeSingleItem, cat({u32(0), u32(2), u32(9)})).status,
            status::kWmiItemIdNotFound);
  EXPECT_EQ(admin(kMajorSystemControl, kQueryAllData, u32(1), 24).status, status::kWmiGuidNotFound);
  // A query remove followed by a cancel leaves the queues empty but usable (slot 1 on a
  // memory link whose far end sends replies).
  const auto link = memoryLinks.add(9);
  device->setPort(1, 9, 9600);
  ASSERT_TRUE(device->openPort(1));
  const auto queued = [&](uint32_t n) {
    for (int i = 0; i < 300 && ioctl(kReadLength, {1}, 4).output != u32(n); ++i) std::this_thread::sleep_for(10ms);
    return ioctl(kReadLength, {1}, 4).output == u32(n);
  };
  link->feed(std::vector<uint8_t>{1, 2, 3});
  ASSERT_TRUE(queued(3));
  EXPECT_EQ(admin(kMajorPnp, kQueryRemoveDevice).status, status::kSuccess);
  EXPECT_EQ(admin(kMajorPnp, kCancelRemoveDevice).status, status::kSuccess);
  EXPECT_EQ(device->pnpState(), PnpState::Started);
  EXPECT_EQ(ioctl(kReadLength, {1}, 4).output, u32(0));
  link->feed(std::vector<uint8_t>{4});
  ASSERT_TRUE(queued(1));
  EXPECT_EQ(ioctl(kReadBuffer, {1}, 10).output, std::vector<uint8_t>{4});
  // A second mouse class connection is refused.
  testing::CapturingOutput second;
  EXPECT_EQ(device->connectMouse(&second), status::kSharingViolation);
}

}  // namespace
}  // namespace tpx::driver
