// A child its starter ends and waits for: real shells as the children.
#include "tpx/platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tpx/testing/sandbox.h"

namespace tpx::proc {
namespace {

using tpx::testing::readFile;

// Waits until the file holds a line (the child wrote it).
std::string waitForLine(const std::string& path) {
  // The shell creates the file before it writes to it, so an empty or unfinished text counts as
  // not yet there; the closing newline marks it complete. Gives up after about five seconds with
  // an empty string.
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    const std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
  }
  return {};
}

// A failed start is recorded as a test failure, but the null child is still returned to the
// caller.
std::unique_ptr<Child> shell(const std::string& script, const StartOptions& options = {}) {
  std::string error;
  auto child = ChildStarter::real().start("/bin/sh", {"-c", script}, options, error);
  EXPECT_TRUE(child) << error;
  return child;
}

TEST(ChildProcessTest, EndAsksTheChildToEndAndGivesItsExitCodeAndItsErrorsGoToTheLog) {
  tpx::testing::Sandbox sandbox;
  const std::string log = sandbox.path("child.log"), ready = sandbox.path("ready");
  { std::ofstream(log) << "before\n"; }
  StartOptions options;
  options.errorLog = log;
  auto child =
      shell("trap 'exit 7' TERM; echo oops >&2; echo up > " + ready + "; while :; do sleep 0.05; done", options);
  // The script sets its trap before writing this line, so waiting for it ensures that the request
  // to end meets the trap and gives 7.
  ASSERT_EQ(waitForLine(ready), "up");
  EXPECT_EQ(child->end(), 7);
  EXPECT_EQ(child->end(), 7) << "once ended, the same";
  EXPECT_EQ(readFile(log), "before\noops\n") << "appended";
}

TEST(ChildProcessTest, AChildEndedByASignalGivesMinusOne) {
  auto child = shell("kill -KILL $$");
  // The shell kills itself, and whether that or the request from end() comes first, a signal ended
  // it and there is no exit code to give.
  EXPECT_EQ(child->end(), -1);
}

TEST(ChildProcessTest, OneStillRunningIsKilledAndReapedWhenDropped) {
  tpx::testing::Sandbox sandbox;
  const std::string pidFile = sandbox.path("pid");
  // This child ignores SIGTERM, so dropping it works only if something stronger follows.
  auto child = shell("trap '' TERM; echo $$ > " + pidFile + "; while :; do sleep 0.05; done");
  // The leading zero turns an empty text into 0, which fails the next check; stoi would throw on
  // an empty string.
  const pid_t pid = std::stoi("0" + waitForLine(pidFile));
  ASSERT_GT(pid, 0);
  child.reset();
  // Signal 0 merely tests for existence and still succeeds for a zombie, so ESRCH proves that the
  // child was reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "gone, not a zombie";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessTest, ItsProcessGroupIsItsOwnOrTheCallers) {
  tpx::testing::Sandbox sandbox;
  for (bool callersGroup : {false, true}) {
    SCOPED_TRACE(callersGroup);
    const std::string out = sandbox.path(callersGroup ? "callers" : "own");
    StartOptions options;
    options.callersGroup = callersGroup;
    // Field 5 of the stat file is the process group, and $$ is the shell's own process id. A child
    // leading its own group has the two equal.
    auto child = shell("echo $(cut -d' ' -f5 /proc/$$/stat) $$ > " + out + "; while :; do sleep 0.05; done", options);
    pid_t group = 0, pid = 0;
    ASSERT_EQ(std::sscanf(waitForLine(out).c_str(), "%d %d", &group, &pid), 2);
    EXPECT_EQ(group, callersGroup ? ::getpgrp() : pid);
    EXPECT_EQ(child->end(), -1) << "ended by SIGTERM";
  }
}

TEST(ChildProcessTest, AProgramThatCannotStartGivesNoChildAndTheReason) {
  std::string error;
  // The failure surfaces at the start itself, not later as the exit code of a child.
  EXPECT_EQ(ChildStarter::real().start("/nonexistent/program", {}, {}, error), nullptr);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
}

}  // namespace
}  // namespace tpx::proc
