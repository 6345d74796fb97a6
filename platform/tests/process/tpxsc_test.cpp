// tpxsc end to end: a test service created, started, controlled, queried and deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tpx/testing/sandbox.h"

namespace tpx::tpxsc {
namespace {

namespace fs = std::filesystem;
using tpx::testing::runProgram;

// Found beside the running test binary, so the working folder does not matter.
std::string testService() { return (fs::read_symlink("/proc/self/exe").parent_path() / "tpx_test_service").string(); }

class TpxscTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  std::string tpxsc = tpx::testing::programPath("tpxsc");
  void SetUp() override { fs::create_directories(sandbox.path("system")); }
  // Runs after a failed ASSERT too, when the service may still be running. The result is ignored,
  // because Svc may be stopped or deleted by then.
  void TearDown() override { runProgram(tpxsc, {"stop", "Svc"}); }
};

TEST_F(TpxscTest, ManagesATestServiceAsScExeDoes) {
  // Each option and its value are separate arguments, as with sc.exe. The inner quotes belong to
  // the stored command line, which qc has to show unchanged.
  auto r = runProgram(tpxsc, {"create", "Svc", "binPath=", "\"" + testService() + "\" Svc", "start=", "auto",
                              "DisplayName=", "Test service"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[SC] CreateService SUCCESS\n");

  // Asked for as svc, answered as Svc: names match without regard to case and keep the spelling
  // they were created with.
  r = runProgram(tpxsc, {"qc", "svc"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("SERVICE_NAME: Svc\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("START_TYPE         : 2   AUTO_START\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BINARY_PATH_NAME   : \"" + testService() + "\" Svc\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DISPLAY_NAME       : Test service\n"), std::string::npos) << r.out;

  r = runProgram(tpxsc, {"start", "Svc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("SERVICE_NAME: Svc"), std::string::npos);

  std::string state;
  // The service may not have reported Running when start returns, so the state is polled: at most
  // 200 queries with 10 ms after each, at least 2 s before giving up.
  for (int i = 0; i < 200 && state.find("4  RUNNING") == std::string::npos; ++i) {
    state = runProgram(tpxsc, {"query", "Svc"}).out;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The test service accepts stop and shutdown but not pause, which gives these three words.
  EXPECT_NE(state.find("STATE              : 4  RUNNING\n"
                       "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\n"),
            std::string::npos)
      << state;
  EXPECT_NE(runProgram(tpxsc, {"query"}).out.find("SERVICE_NAME: Svc"), std::string::npos);

  // The test service only logs this code and goes on running, so the log is the proof of delivery.
  r = runProgram(tpxsc, {"control", "Svc", "222"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(tpx::testing::waitForText(sandbox.path("system/service.log"), "control 222\n"));

  r = runProgram(tpxsc, {"stop", "Svc"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Either state is right: the service may already have ended when stop reads it.
  EXPECT_TRUE(r.out.find("3  STOP_PENDING") != std::string::npos || r.out.find("1  STOPPED") != std::string::npos)
      << r.out;
  // state still holds the RUNNING text from the first loop, so at least one new query is made.
  for (int i = 0; i < 200 && state.find("1  STOPPED") == std::string::npos; ++i) {
    state = runProgram(tpxsc, {"query", "Svc"}).out;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(state.find("1  STOPPED"), std::string::npos);
  EXPECT_EQ(runProgram(tpxsc, {"query"}).out, "");  // no service running

  r = runProgram(tpxsc, {"delete", "Svc"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[SC] DeleteService SUCCESS\n");
}

TEST_F(TpxscTest, FailuresGiveScExeMessagesAndTheErrorAsExitStatus) {
  ASSERT_EQ(runProgram(tpxsc, {"create", "Svc", "binPath=", testService() + " Svc"}).exitCode, 0);
  // An exit status keeps only the low eight bits, so 1060 shows as 36, 1073 as 49 and 1062 as 38,
  // while 87 fits as it is. Mistakes in the command line itself give 1. Svc exists but is never
  // started here, so stop gives 1062, while control 300 gives 87: the code is judged before the
  // state.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  } cases[] = {
      {{"start", "Missing"}, 1060 % 256, "[SC] OpenService FAILED 1060:\n\nThe specified service does not exist"},
      {{"create", "svc", "binPath=", "x"}, 1073 % 256, "[SC] CreateService FAILED 1073:"},
      {{"stop", "Svc"}, 1062 % 256, "[SC] ControlService FAILED 1062:\n\nThe service has not been started."},
      {{"control", "Svc", "300"}, 87, "[SC] ControlService FAILED 87:"},
      {{"control", "Svc", "x2"}, 1, "ERROR: Invalid syntax."},
      {{"create", "New"}, 1, "binPath= is required"},
      {{"create", "New", "binPath=", "x", "start=", "sometimes"}, 1, "unknown option or value"},
      {{"frobnicate", "Svc"}, 1, "ERROR: Invalid syntax."},
  };
  for (const auto& c : cases) {
    const auto r = runProgram(tpxsc, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
  }
}

TEST_F(TpxscTest, StartAutoStartsTheAutomaticServicesOnly) {
  ASSERT_EQ(runProgram(tpxsc, {"create", "Svc", "binPath=", testService() + " Svc", "start=", "auto"}).exitCode, 0);
  // Without start= the service is not an automatic one.
  ASSERT_EQ(runProgram(tpxsc, {"create", "Manual", "binPath=", testService() + " Manual"}).exitCode, 0);
  const auto r = runProgram(tpxsc, {"start-auto"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Queried once, without polling: start-auto is expected to return only when the service is
  // running.
  EXPECT_NE(runProgram(tpxsc, {"query", "Svc"}).out.find("RUNNING"), std::string::npos);
  EXPECT_NE(runProgram(tpxsc, {"query", "Manual"}).out.find("STOPPED"), std::string::npos);
}

TEST_F(TpxscTest, ExecBecomesTheServiceAndStopWaitEndsItThroughTheStopControl) {
  // What the systemd unit does: the unit's main process is the service itself.
  ASSERT_EQ(runProgram(tpxsc, {"create", "Svc", "binPath=", testService() + " Svc"}).exitCode, 0);
  tpx::testing::BackgroundProgram unit(tpxsc, {"exec", "Svc"}, sandbox.path("out"), sandbox.path("err"));
  std::string state;
  for (int i = 0; i < 300 && state.find("RUNNING") == std::string::npos; ++i) {
    state = runProgram(tpxsc, {"query", "Svc"}).out;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The same process id shows that exec replaced tpxsc with the service instead of starting a
  // child.
  EXPECT_NE(state.find("PID                : " + std::to_string(unit.pid()) + "\n"), std::string::npos) << state;
  const auto r = runProgram(tpxsc, {"stop-wait", "Svc"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("1  STOPPED"), std::string::npos) << r.out;
  // Exit status 0 and the two log lines in a row show that the service left through its own
  // handling of the stop control (code 1), not by a signal.
  EXPECT_EQ(unit.wait(), 0);
  EXPECT_NE(tpx::testing::readFile(sandbox.path("system/service.log")).find("control 1\nstopped\n"), std::string::npos);
  EXPECT_EQ(runProgram(tpxsc, {"stop-wait", "Svc"}).exitCode, 0);  // already stopped: nothing to do
}

}  // namespace
}  // namespace tpx::tpxsc
