// The end signals as every program takes them: blocked and read, never the process's end.
#include "tpx/platform/events/end_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <thread>

namespace tpx {
namespace {

bool blockedHere(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

bool pipeIgnored() {
  struct sigaction now {};
  ::sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// Each end signal sent to the whole process, by a thread started after the signals were
// taken, is read as that signal: the descriptor becomes readable and nothing ends.
TEST(EndSignalsTest, ASignalToTheProcessIsReadNotFatal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    EndSignals ends;
    EXPECT_EQ(ends.take(), 0);
    std::thread([sig] { ::kill(::getpid(), sig); }).join();
    pollfd p{ends.handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(ends.take(), sig);
    EXPECT_EQ(ends.take(), 0) << "taken once";
    std::thread([sig] { ::kill(::getpid(), sig); }).detach();
    EXPECT_EQ(ends.wait(), sig);
  }
}

TEST(EndSignalsTest, OnlyItsOwnSignalsAreTakenAndTheThreadsStateComesBack) {
  ASSERT_FALSE(blockedHere(SIGUSR1));
  ASSERT_FALSE(pipeIgnored());
  {
    EndSignals ends({SIGUSR1});
    EXPECT_TRUE(blockedHere(SIGUSR1));
    EXPECT_FALSE(blockedHere(SIGTERM));
    EXPECT_TRUE(pipeIgnored()) << "a reader gone away is no end";
    ::kill(::getpid(), SIGUSR1);
    EXPECT_EQ(ends.wait(), SIGUSR1);
    // One more, never taken: dropped at the end rather than ending this process.
    ::kill(::getpid(), SIGUSR1);
  }
  EXPECT_FALSE(blockedHere(SIGUSR1));
  EXPECT_FALSE(pipeIgnored());
}

}  // namespace
}  // namespace tpx
