// Load and faults: many clients while four slots stream, clients that die mid-request, a
// line that drops mid-report, and SIGTERM under load.
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <random>

#include "device_fixture.h"
#include "device_handlers.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/serial/serial_port.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;
using testing::CapturingOutput;

// The tests name slots 0 to 3 outright, so this cannot go below 4.
constexpr int kLines = 4;

class LoadTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  // Kept in the sandbox rather than in memory, because the daemon of the last test is a process of
  // its own and has to find the ports set up here.
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  std::array<PseudoTerminal, kLines> ptys;
  std::array<std::unique_ptr<sim::SimulatedController>, kLines> controllers;
  CapturingOutput mouse;
  std::unique_ptr<TouchDevice> device;
  std::unique_ptr<ControlDeviceHandler> handler;
  std::unique_ptr<ControlServer> server;

  // Slot n on COM(n+1), each with a controller at the other end.
  void SetUp() override {
    for (int n = 0; n < kLines; ++n) {
      auto& pty = ptys[static_cast<size_t>(n)];
      ASSERT_TRUE(pty.open());
      auto& c = controllers[static_cast<size_t>(n)];
      c = std::make_unique<sim::SimulatedController>(pty.master.get(), sim::ControllerModel());
      // The hook keeps a reference to the array's element, which stays in place as long as the
      // fixture does.
      c->setHangUpHook([&pty] { pty.hangUp(); });
      c->start();
      commap::assign(registry, pty.slavePath, n + 1);
      reg::setDword(registry, protocol::deviceKey(static_cast<unsigned>(n)), "COMPORT", static_cast<uint32_t>(n + 1));
    }
  }
  void TearDown() override {
    // The server stops first, so no client's request reaches a device that is going away. The
    // controllers stop last, when the device has let go of its ends of the lines. A test that
    // never called startDevice has neither server nor device.
    if (server) server->stop();
    device.reset();
    for (auto& c : controllers) c->stop();
  }
  // Not part of SetUp, because the SIGTERM test leaves the ports to the daemon. The ports are
  // opened last, when the mouse is connected and has somewhere to put the first report.
  void startDevice() {
    device = std::make_unique<TouchDevice>(registry, nullptr);
    device->setPortOptions({.allowPty = true});
    device->adminRequest(adminCode(kMajorPnp, kStartDevice), {}, 0);
    device->connectMouse(&mouse);
    handler = std::make_unique<ControlDeviceHandler>(*device);
    server = std::make_unique<ControlServer>(sandbox.runtimeDir() + "/TpxRs232D", *handler);
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    device->openConfiguredPorts();
  }
  size_t reportsSent() {
    size_t n = 0;
    for (auto& c : controllers) n += c->reportsSent();
    return n;
  }
};

// Clients ask for state while all four lines stream. Every request must succeed, and every report
// sent must end up as exactly one record.
TEST_F(LoadTest, ThirtyTwoClientsWhileFourSlotsStream) {
  startDevice();
  for (int n = 0; n < kLines; ++n) ASSERT_TRUE(device->portOpen(n)) << n;

  // The threads only count; the checks are made after they have been joined. In all 32 * 150 =
  // 4800 answers are expected.
  std::atomic<int> answered{0}, wrong{0};
  constexpr int kClients = 32, kRequests = 150;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      ControlClient client;
      if (client.open("\\\\.\\TpxRs232D") != status::kSuccess) {
        // A client that cannot open also leaves its 150 requests out of answered, so both checks
        // below fail.
        ++wrong;
        return;
      }
      // Seeded with the client's number, so each client sends the same requests in every run.
      std::mt19937 rng(static_cast<unsigned>(c));
      for (int i = 0; i < kRequests; ++i) {
        const uint8_t slot = static_cast<uint8_t>(rng() % kLines);
        // Each of these must succeed with the slot number as its whole input and 16 bytes of room,
        // or it counts as wrong.
        static constexpr uint32_t kMix[] = {kGetVersion,    kReadLength,  kGetReportMode, kGetSoundStatus, kGetRotation,
                                            kGetRightClick, kGetCalPoint, kIsPenUp,       kGetBasePoint};
        const uint32_t fn = kMix[rng() % std::size(kMix)];
        const uint8_t in[] = {slot};
        uint8_t out[16];
        uint32_t n = 0, st = 0;
        const bool ok = client.ioControl(touchCode(fn), in, out, n, &st);
        // Counts failed calls too: answered tells whether calls return, wrong whether they
        // succeed.
        ++answered;
        if (!ok || st != status::kSuccess) ++wrong;
      }
    });
  }
  // Meanwhile every controller drags across its screen.
  std::vector<std::thread> touches;
  for (int n = 0; n < kLines; ++n)
    touches.emplace_back([&, n] { controllers[static_cast<size_t>(n)]->drag(100, 100 + 900 * n, 3900, 3000, 1200); });
  for (auto& t : clients) t.join();
  for (auto& t : touches) t.join();

  EXPECT_EQ(answered, kClients * kRequests);  // every request answered exactly once
  EXPECT_EQ(wrong, 0);
  // Every report is accounted for in the records (one record per report in drawing mode).
  // The lifts leave the controllers' writers a moment after the drags return.
  auto countUps = [&] {
    size_t ups = 0;
    for (const auto& r : mouse.records()) ups += r.buttonFlags == kLeftButtonUp;
    return ups;
  };
  // Waits up to 3 seconds for a lift from each line. Only then is the number of reports final;
  // read earlier, it could miss the last ones.
  for (int i = 0; i < 300 && countUps() < kLines; ++i) std::this_thread::sleep_for(10ms);
  const size_t sent = reportsSent();
  // The records may still trail the reports, so they get up to 2 seconds to catch up.
  for (int i = 0; i < 200 && mouse.records().size() < sent; ++i) std::this_thread::sleep_for(10ms);
  const auto records = mouse.records();
  // Fewer records would mean lost reports, more would mean some delivered twice.
  EXPECT_EQ(records.size(), sent);
  size_t downs = 0, ups = 0;
  for (const auto& r : records) {
    downs += r.buttonFlags == kLeftButtonDown;
    ups += r.buttonFlags == kLeftButtonUp;
  }
  // One press and one lift for each line: no drag was broken in two, and none was left down.
  EXPECT_EQ(downs, static_cast<size_t>(kLines));
  EXPECT_EQ(ups, static_cast<size_t>(kLines));
}

TEST_F(LoadTest, ClientKilledInTheMiddleOfARequest) {
  startDevice();
  // Frees slot 2, so that the child's request has a port to open.
  device->closePort(2);
  const pid_t child = ::fork();
  // The child leaves through _exit, so it runs none of the destructors and exit handlers it shares
  // with the test.
  if (child == 0) {
    ControlClient c;
    if (c.open("\\\\.\\TpxRs232D") != status::kSuccess) _exit(1);
    // Opening a port runs the handshake, some 650 ms: the client dies during it.
    const uint8_t in[] = {2, 3, 0, 0, 0, 0x80, 0x25, 0, 0};
    uint8_t out[1];
    uint32_t n = 0;
    c.ioControl(touchCode(kChangeComPort), in, out, n);
    // Reached only if the request returns before the kill.
    _exit(2);
  }
  // Long enough for the child to have sent its request, and well short of the 650 ms that the
  // handshake takes.
  std::this_thread::sleep_for(250ms);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The request finishes for nobody; the slot is open and the device serves on.
  for (int i = 0; i < 200 && !device->portOpen(2); ++i) std::this_thread::sleep_for(10ms);
  // Longer than a whole handshake, so the check below sees the state the port has settled in and
  // not one it passes through.
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(device->portOpen(2));
  // A new client shows that the server still answers; the 3 it gets back is the port the killed
  // client asked for.
  ControlClient c;
  ASSERT_EQ(c.open("\\\\.\\TpxRs232D"), status::kSuccess);
  const uint8_t in[] = {2};
  uint8_t out[1];
  uint32_t n = 0;
  EXPECT_TRUE(c.ioControl(touchCode(kGetComPort), in, out, n));
  EXPECT_EQ(out[0], 3);
}

TEST_F(LoadTest, LineClosedMidReportLeavesTheOtherSlotsRunning) {
  startDevice();
  // Three bytes of a report, then the line is gone.
  controllers[1]->sendRaw({0xC0, 0x10, 0x20});
  // Gives the device time to take in the partial report before the line goes.
  std::this_thread::sleep_for(20ms);
  controllers[1]->hangUp();
  for (int i = 0; i < 100 && device->portOpen(1); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(device->portOpen(1));
  // Drops what came before, so that only the lifts of the two taps below are counted.
  mouse.clear();
  controllers[0]->tap(2048, 2048, 60);
  controllers[3]->tap(1000, 1000, 60);
  // Returns at the first lift, which may come from either slot; the loop below waits for the
  // other.
  const auto records = mouse.waitFor(kLeftButtonUp);
  size_t ups = 0;
  for (int i = 0; i < 100 && ups < 2; ++i) {
    // Each pass counts the whole list anew, so the sum has to start from 0 again.
    ups = 0;
    for (const auto& r : mouse.records()) ups += r.buttonFlags == kLeftButtonUp;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ups, 2u);
  EXPECT_TRUE(device->portOpen(0));
  EXPECT_TRUE(device->portOpen(3));
}

// The daemon runs as a separate program on the four lines, loaded by eight clients and four drags
// when the signal comes. It must exit with 0 and leave the ports free.
TEST_F(LoadTest, SigtermUnderLoadEndsCleanlyAndReleasesEveryPort) {
  tpx::testing::BackgroundProgram daemon(tpx::testing::programPath("TpxRs232"),
                                         {"--allow-pty", "--pointer", "record:" + sandbox.path("p.log")},
                                         sandbox.path("d.out"), sandbox.path("d.log"));
  // Frames at all four controllers show that the daemon has opened every port; a signal before
  // that would not test a loaded daemon.
  for (auto& c : controllers) ASSERT_TRUE(c->waitForFrames(4, 10000));
  std::this_thread::sleep_for(200ms);
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int c = 0; c < 8; ++c) {
    load.emplace_back([&] {
      ControlClient client;
      if (client.open("\\\\.\\TpxRs232D") != status::kSuccess) return;
      const uint8_t in[] = {0};
      uint8_t out[4];
      uint32_t n = 0;
      // Ends by itself when the daemon is gone and the call fails; stop is there for a daemon that
      // goes on answering.
      while (!stop && client.ioControl(touchCode(kReadLength), in, out, n)) {}
    });
  }
  for (int n = 0; n < kLines; ++n)
    load.emplace_back([&, n] { controllers[static_cast<size_t>(n)]->drag(100, 100, 4000, 4000 - 500 * n, 1500); });
  std::this_thread::sleep_for(500ms);
  const auto start = std::chrono::steady_clock::now();
  daemon.signal(SIGTERM);
  // The wait is longer than the 5 seconds allowed below, so a slow exit can be told from none. On
  // failure the daemon's log is printed.
  EXPECT_EQ(daemon.wait(10000), 0) << tpx::testing::readFile(sandbox.path("d.log"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Has to come before the joins, or a client whose calls still succeed would never end.
  stop = true;
  for (auto& t : load) t.join();
  // Every port is free again.
  for (auto& pty : ptys) {
    SerialPort port;
    EXPECT_EQ(port.open(pty.slavePath, {.allowPty = true}), status::kSuccess) << pty.slavePath;
  }
}

}  // namespace
}  // namespace tpx::driver
