/*
 * Runs the controller against a real serial port over a pseudo-terminal and judges its output with
 * the driver's own decoder. The fixture sends command frames from the host's end or makes touches
 * on the controller. collect() then reads until the line falls silent and sorts the bytes into
 * samples, reply bytes and notices. The framing state and protocol type last for a whole test, so
 * a test that changes the report format must change the protocol type too. The last test runs the
 * tpxsim program as a separate process.
 */
#include "simulated_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "report_decoder.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/testing/sandbox.h"

namespace tpx::sim {
namespace {

using namespace std::chrono_literals;

// Sorts what the decoder makes of the byte stream: finished reports, bytes that belong to no
// report (command replies, and garbage too), and a count of mode-restore notices.
struct Decoded final : driver::DecoderSink {
  std::vector<driver::TouchSample> samples;
  std::vector<uint8_t> replies;
  int notices = 0;
  void completeReport(const driver::TouchSample& s) override { samples.push_back(s); }
  void queueResponseByte(uint8_t b) override { replies.push_back(b); }
  void raiseModeRestore() override { ++notices; }
};

// The host's end: a serial port on the pseudo-terminal, as the driver would open it.
class SimulatedControllerTest : public ::testing::Test {
 protected:
  PseudoTerminal pty;
  SerialPort host;
  // Declared after pty so that it is destroyed first: it works on pty's descriptor number, and its
  // hang-up hook calls into pty.
  std::unique_ptr<SimulatedController> sim;
  driver::FramingState framing;
  // Must match the controller's report format, or the decoder frames the reports wrongly. 0 is
  // five bytes, high part first; 2 is ten bytes.
  uint8_t protocolType = 0;

  void SetUp() override {
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(host.open(pty.slavePath, {.allowPty = true}), 0u);
    ASSERT_TRUE(host.configure(9600));
    sim = std::make_unique<SimulatedController>(pty.master.get(), ControllerModel());
    // Set before start(), because setHangUpHook() stores the hook without taking a lock.
    sim->setHangUpHook([this] { pty.hangUp(); });
    sim->start();
  }
  void TearDown() override { sim->stop(); }

  // Frames the command between SOH and CR, one byte per write: "MP" goes out as 01 4D 50 0D.
  void send(const std::string& command) {
    host.writeByte(0x01);
    for (char c : command) host.writeByte(static_cast<uint8_t>(c));
    host.writeByte(0x0D);
  }
  // Everything the controller sends until `quietMs` of silence, decoded; with
  // untilLift, until a lift report has come (a loaded machine may pause mid-touch).
  Decoded collect(int quietMs = 150, bool untilLift = false) {
    Decoded d;
    uint8_t buf[64];
    // Bounds the whole collection. Without it a controller that never falls silent, or a lift that
    // never comes, would hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      const SerialRead r = host.readWithin(buf, quietMs);
      if (r.status == SerialStatus::Ok) {
        // The state outlives this read and this call, so a report cut between two reads is still
        // put together. Each successful read also starts a new quiet period.
        driver::feed(framing, protocolType, std::span(buf, r.count), d);
        continue;
      }
      // Silence ends the collection at once, unless a lift is awaited. Then it counts only when
      // the newest sample is the lift; earlier pauses are waited through until the deadline.
      if (!untilLift || (!d.samples.empty() && d.samples.back().lifted)) break;
    }
    return d;
  }
  Decoded collectTouch() { return collect(150, true); }
};

TEST_F(SimulatedControllerTest, AnswersFramesAndLogsThem) {
  send("GP9E");
  send("Z");
  send("MP");
  const Decoded d = collect();
  // "Z" is received and listed as a frame but gets no answer, so the reply to "GP9E" is followed
  // directly by the acknowledgement of "MP". SOH and CR are part of the collected reply bytes.
  EXPECT_EQ(d.replies, (std::vector<uint8_t>{0x01, '0', '0', '0', '0', 0x0D, 0x01, '0', 0x0D}));
  EXPECT_EQ(sim->receivedFrames(), (std::vector<std::string>{"GP9E", "Z", "MP"}));
  EXPECT_EQ(sim->reportMode(), ReportMode::Button);
}

TEST_F(SimulatedControllerTest, TapStreamsReportsThenALift) {
  sim->tap(1000, 2000, 100);
  const Decoded d = collectTouch();
  // At ten bits a byte, 9600 baud carries 960 bytes a second. A five-byte report takes about 5.2
  // ms, which gives some 19 in 100 ms; the low bound leaves room for a slow machine.
  ASSERT_GE(d.samples.size(), 5u);  // about 19 at the line's pace
  // Stops before the last sample, which is the lift and is checked on its own.
  for (size_t i = 0; i + 1 < d.samples.size(); ++i) {
    EXPECT_TRUE(d.samples[i].touching);
    EXPECT_FALSE(d.samples[i].right);
    EXPECT_EQ(d.samples[i].x, 1000);
    EXPECT_EQ(d.samples[i].y, 2000);
  }
  EXPECT_TRUE(d.samples.back().lifted);
}

TEST_F(SimulatedControllerTest, HoldSetsTheRightIndicatorAfterTheRightClickTime) {
  // The value counts 32 to the millisecond: 0x0A00 is 2560, and 2560 / 32 = 80. The 300 ms hold
  // below goes well past it.
  sim->setParameter(0x02, 0x0A00);  // 80 ms
  sim->tap(3900, 100, 300);
  const Decoded d = collectTouch();
  ASSERT_GT(d.samples.size(), 10u);
  EXPECT_FALSE(d.samples.front().right);
  // The last sample is the lift, so the one before it is the final report of the touch, long after
  // the 80 ms.
  EXPECT_TRUE(d.samples[d.samples.size() - 2].right);

  // A drag moves away from its start: no right click, however long it takes.
  sim->drag(100, 100, 3000, 3000, 300);
  const Decoded drag = collectTouch();
  ASSERT_GT(drag.samples.size(), 10u);
  for (const auto& s : drag.samples) EXPECT_FALSE(s.right);
  EXPECT_EQ(drag.samples.back().x, 3000);  // the lift is where the drag ended
}

TEST_F(SimulatedControllerTest, ButtonModeSendsOneReportAndInactiveNone) {
  send("MP");
  // Takes the acknowledgement off the line and makes sure that the mode has changed before the tap
  // starts; otherwise the tap could still stream in drawing mode.
  collect();
  sim->tap(500, 500, 100);
  EXPECT_EQ(collect().samples.size(), 1u);
  send("MI");
  collect();
  sim->tap(500, 500, 100);
  // Uses collect() because no lift can come here: collectTouch() would wait until its five-second
  // deadline.
  EXPECT_TRUE(collect().samples.empty());
}

TEST_F(SimulatedControllerTest, FaultsOnDemand) {
  // Late replies, then none at all.
  sim->setReplyDelay(200);
  const auto start = std::chrono::steady_clock::now();
  send("R");
  uint8_t buf[8];
  const SerialRead r = host.readWithin(buf, 1000);
  EXPECT_EQ(r.status, SerialStatus::Ok);
  // The clock starts before the command is sent, so the full delay lies inside the measured time;
  // 10 ms are allowed as tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  sim->setReplyDelay(0);
  sim->setRepliesEnabled(false);
  send("R");
  EXPECT_TRUE(collect().replies.empty());

  // Split reports and garbage between reports still frame into the same touches.
  sim->setSplitReports(true);
  sim->down(700, 800);
  std::this_thread::sleep_for(30ms);
  sim->sendGarbage(7);
  std::this_thread::sleep_for(30ms);
  sim->up();
  const Decoded d = collectTouch();
  EXPECT_GE(d.samples.size(), 3u);
  for (const auto& s : d.samples) EXPECT_EQ(s.x, 700);
  // Replies are off, so these are exactly the seven garbage bytes. None of them was taken into a
  // report, and no report byte was lost to the queue.
  EXPECT_EQ(d.replies.size(), 7u);

  sim->sendNotice();
  EXPECT_EQ(collect().notices, 1);

  // A hang-up reaches the host as "not connected".
  sim->hangUp();
  // Never set, so the read below can end only through the line itself.
  Event stop(true, false);
  EXPECT_EQ(host.readAvailable(buf, stop).status, SerialStatus::NotConnected);
}

TEST_F(SimulatedControllerTest, TenByteFormatAndItsIdentification) {
  sim->setFormat(ReportFormat::TenByte);
  send("Uu");
  // Before the host knows the format it frames five-byte reports: the identification
  // reaches its queue whole, and its last digit selects ten-byte framing.
  const Decoded id = collect();
  // The eight characters of the identification word come first, then two digits; the last one,
  // '2', is the protocol type.
  EXPECT_EQ(id.replies, (std::vector<uint8_t>{'T', 'P', 'X', '-', 'R', 'S', '0', '1', '0', '2'}));
  // Switched only after the identification has been read, and before the first ten-byte report
  // arrives.
  protocolType = 2;
  sim->tap(4000, 10, 50);
  const Decoded d = collectTouch();
  ASSERT_GE(d.samples.size(), 2u);
  EXPECT_EQ(d.samples[0].x, 4000);
  EXPECT_EQ(d.samples[0].y, 10);
}

TEST(TpxsimProgramTest, RunsAScriptRegistersAndReportsMistakes) {
  testing::Sandbox sandbox;
  const std::string script = sandbox.path("demo.txt");
  std::ofstream(script) << "say starting\ntap 2048 2048\nwait 50ms\n";
  auto r = testing::runProgram(testing::programPath("tpxsim"), {"--register", "COM5", "--script", script, "--exit"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("tpxsim: controller on /dev/pts/"), std::string::npos);
  EXPECT_NE(r.out.find("registered as COM5"), std::string::npos);
  EXPECT_NE(r.err.find("starting"), std::string::npos);
  // Opened after the program has ended, so the COM5 entry is shown to be stored in the sandbox's
  // registry and to outlast the process.
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  EXPECT_EQ(commap::pathOf(registry, 5).rfind("/dev/pts/", 0), 0u);

  std::ofstream(script) << "tap 1 1\ntap 1\n";
  r = testing::runProgram(testing::programPath("tpxsim"), {"--script", script, "--exit"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line 2:"), std::string::npos) << r.err;

  r = testing::runProgram(testing::programPath("tpxsim"), {"--script", "-", "--exit"}, "tap 5 5\nbogus\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("standard input, line 2: unknown action"), std::string::npos) << r.err;

  r = testing::runProgram(testing::programPath("tpxsim"), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("hold X Y DURATION"), std::string::npos);
}

}  // namespace
}  // namespace tpx::sim
