// The session agent on a desktop with two monitors: the driver (XTest output) started before
// the session with no display areas, two simulated controllers, one on display 1 and one on
// display 2, and tpxsession handing over the areas at its start, after each rearrangement
// and to a driver started anew.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulated_controller.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"
#include "tpx/testing/x_server.h"

namespace tpx::session {
namespace {

using tpx::testing::BackgroundProgram;
using tpx::testing::XServer;

class SessionAgentTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  PseudoTerminal ptys[2];
  std::unique_ptr<XServer> x;
  std::vector<std::unique_ptr<sim::SimulatedController>> controllers;
  std::optional<BackgroundProgram> daemon, agent;

  void TearDown() override {
    if (agent) agent->signal(SIGTERM), agent->wait();
    if (daemon) daemon->signal(SIGTERM), daemon->wait();
    for (auto& c : controllers) c->stop();
  }

  std::string logs() {
    return "driver:\n" + tpx::testing::readFile(sandbox.path("daemon.log")) + "agent:\n" +
           tpx::testing::readFile(sandbox.path("agent.out")) + tpx::testing::readFile(sandbox.path("agent.err"));
  }

  // Controller i in slot i on COM(3 + i), its display parameter naming display i + 1.
  void startDriver() {
    for (unsigned i = 0; i < 2; ++i) {
      ASSERT_TRUE(ptys[i].open());
      auto c = std::make_unique<sim::SimulatedController>(ptys[i].master.get(), sim::ControllerModel());
      c->setParameter(0x9E, static_cast<uint16_t>(i << 8));
      c->start();
      commap::assign(registry, ptys[i].slavePath, static_cast<int>(3 + i));
      reg::setDword(registry, protocol::deviceKey(i), "COMPORT", 3 + i);
      controllers.push_back(std::move(c));
    }
    startDaemon();
    // The fourth frame asks for the display parameter; the driver takes the reply within its
    // wait after it.
    for (auto& c : controllers) ASSERT_TRUE(c->waitForFrames(4, 10000)) << logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  void startDaemon() {
    daemon.emplace(tpx::testing::programPath("TpxRs232"), std::vector<std::string>{"--allow-pty", "--pointer", "xtest"},
                   sandbox.path("daemon.out"), sandbox.path("daemon.log"));
  }

  // Waits until the agent's output holds `text` `times` times.
  bool waitForAgentLine(const std::string& text, size_t times) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string out = tpx::testing::readFile(sandbox.path("agent.out"));
      size_t seen = 0;
      for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++seen;
      if (seen >= times) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The agent's line for the monitors "right" (display 1) and "left" beside each other.
  static std::string sentLine(int leftWidth) {
    const std::string w = std::to_string(leftWidth);
    return "display areas of DISPLAY1 " + w + ",0-2048,768; DISPLAY2 0,0-" + w + ",768\n";
  }

  // The x of the press a tap at the controller's centre gives.
  std::optional<int> centreTapX(size_t controller) {
    controllers[controller]->tap(2048, 2048, 80);
    const auto clicks = x->clicks(2);
    if (clicks.size() != 2) return std::nullopt;
    return clicks[0].x;
  }
};

TEST_F(SessionAgentTest, EachControllerLandsOnItsDisplayAtLogOnAndAfterTheMonitorsMove) {
  x = XServer::start(sandbox, XServer::Kind::XorgDummy);
  if (!x) GTEST_SKIP() << "no Xorg with the dummy driver";
  // The primary on the right: display 1 is the right monitor, display 2 the left one.
  const std::string split = x->arrangeTwoOutputs(1024, "right");
  ASSERT_TRUE(split.empty()) << split;
  startDriver();
  x->watchInput();

  agent.emplace(tpx::testing::programPath("tpxsession"), std::vector<std::string>{}, sandbox.path("agent.out"),
                sandbox.path("agent.err"));
  ASSERT_TRUE(tpx::testing::waitForText(sandbox.path("agent.out"), sentLine(1024))) << logs();

  struct Arrangement {
    int leftWidth;
    int display1CentreX, display2CentreX;
  };
  const Arrangement arrangements[] = {{1024, 1536, 512}, {512, 1280, 256}, {1536, 1792, 768}};
  for (size_t n = 0; n < std::size(arrangements); ++n) {
    const Arrangement& a = arrangements[n];
    if (n > 0) {
      const std::string moved = x->arrangeTwoOutputs(a.leftWidth, "right");
      ASSERT_TRUE(moved.empty()) << moved;
      // The agent says so when the drivers have the new areas.
      ASSERT_TRUE(tpx::testing::waitForText(sandbox.path("agent.out"), sentLine(a.leftWidth))) << logs();
    }
    // The centre of an even width lies between two pixels.
    EXPECT_NEAR(centreTapX(0).value_or(-1), a.display1CentreX, 1) << "left " << a.leftWidth << ", display 1\n"
                                                                  << logs();
    EXPECT_NEAR(centreTapX(1).value_or(-1), a.display2CentreX, 1) << "left " << a.leftWidth << ", display 2\n"
                                                                  << logs();
  }
  EXPECT_TRUE(agent->running());
}

TEST_F(SessionAgentTest, ADriverStartedAnewGetsTheAreasWithoutAMonitorChange) {
  x = XServer::start(sandbox, XServer::Kind::XorgDummy);
  if (!x) GTEST_SKIP() << "no Xorg with the dummy driver";
  // Display 1 the left monitor at (0, 0), display 2 the right one: a driver without areas
  // puts every controller on display 1.
  const std::string split = x->arrangeTwoOutputs(1024, "left");
  ASSERT_TRUE(split.empty()) << split;
  const std::string line = "display areas of DISPLAY1 0,0-1024,768; DISPLAY2 1024,0-2048,768\n";
  startDriver();
  x->watchInput();
  agent.emplace(tpx::testing::programPath("tpxsession"), std::vector<std::string>{}, sandbox.path("agent.out"),
                sandbox.path("agent.err"));
  ASSERT_TRUE(waitForAgentLine(line, 1)) << logs();
  ASSERT_NEAR(centreTapX(1).value_or(-1), 1536, 1) << logs();

  // The driver dies without a word and comes back; it holds no areas of its own, and its
  // control socket appears before its ports are open.
  std::vector<size_t> framesBefore;
  for (auto& c : controllers) framesBefore.push_back(c->receivedFrames().size());
  daemon->signal(SIGKILL);
  daemon->wait();
  const auto started = std::chrono::steady_clock::now();
  startDaemon();
  // The agent says so when the new driver has the areas; the taps below tell whether it
  // has them in any case.
  const bool sent = waitForAgentLine(line, 2);
  EXPECT_TRUE(sent) << logs();
  if (sent)
    RecordProperty(
        "driver_start_to_areas_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
  for (size_t i = 0; i < controllers.size(); ++i)
    ASSERT_TRUE(controllers[i]->waitForFrames(framesBefore[i] + 4, 10000)) << logs();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  EXPECT_NEAR(centreTapX(1).value_or(-1), 1536, 1) << "display 2 after the restart\n" << logs();
  EXPECT_NEAR(centreTapX(0).value_or(-1), 512, 1) << "display 1 after the restart\n" << logs();
  EXPECT_TRUE(agent->running());
}

TEST_F(SessionAgentTest, EndsWithTheXServer) {
  x = XServer::start(sandbox, XServer::Kind::Xvfb);
  if (!x) GTEST_SKIP() << "no Xvfb";
  agent.emplace(tpx::testing::programPath("tpxsession"), std::vector<std::string>{}, sandbox.path("agent.out"),
                sandbox.path("agent.err"));
  // No driver runs yet: the one display's area goes to none, and the agent waits on.
  ASSERT_TRUE(tpx::testing::waitForText(sandbox.path("agent.out"), "display areas of DISPLAY1 0,0-1024,768\n"))
      << logs();
  EXPECT_TRUE(agent->running());
  x.reset();
  EXPECT_EQ(agent->wait(), 0) << logs();
}

}  // namespace
}  // namespace tpx::session
