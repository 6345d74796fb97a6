/*
 * Checks a named mutex across processes: the test holds a name while forked children try the same
 * name and another one, and each child hands its result back as an exit code.
 */
#include "tpx/platform/process/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

// What a second process gets for the name, as its exit code.
NamedMutex::Result resultInAnotherProcess(std::string_view name) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    NamedMutex::Result result;
    // The child keeps what it acquired until _exit, which also skips the destructors and test code
    // copied from the parent.
    auto held = NamedMutex::acquire(name, result);
    ::_exit(static_cast<int>(result));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit code carries 8 bits, so the Result values must fit in 0 to 255.
  return static_cast<NamedMutex::Result>(WEXITSTATUS(status));
}

TEST(NamedMutex, OneHolderAtATimeAndFreeAgainWhenItGoes) {
  testing::Sandbox sandbox;
  NamedMutex::Result result;
  auto held = NamedMutex::acquire("Qorvix", result);
  ASSERT_EQ(result, NamedMutex::Result::Acquired);
  ASSERT_TRUE(held);
  EXPECT_EQ(resultInAnotherProcess("Qorvix"), NamedMutex::Result::AlreadyHeld);
  EXPECT_EQ(resultInAnotherProcess("Other"), NamedMutex::Result::Acquired);
  held.reset();
  EXPECT_EQ(resultInAnotherProcess("Qorvix"), NamedMutex::Result::Acquired);
}

}  // namespace
}  // namespace tpx
