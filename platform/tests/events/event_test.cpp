#include "tpx/platform/events/event.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tpx {
namespace {

TEST(EventTest, ManualAndAutomaticReset) {
  Event manual(true, false);
  ASSERT_TRUE(manual.valid());
  EXPECT_FALSE(manual.wait(0));
  manual.set();
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));  // stays set until reset
  manual.reset();
  EXPECT_FALSE(manual.isSet());

  Event autoReset(false, true);
  EXPECT_TRUE(autoReset.wait(0));
  EXPECT_FALSE(autoReset.wait(0));  // the wait that saw it reset it
  autoReset.set();
  autoReset.set();
  EXPECT_TRUE(autoReset.wait(0));
  EXPECT_FALSE(autoReset.isSet());
}

TEST(EventTest, WaitAnyPrefersTheEarliestAndTimesOut) {
  Event stop(true, false), done(false, false), restore(false, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitAny({&stop, &done, &restore}, 50), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

  restore.set();
  done.set();
  EXPECT_EQ(waitAny({&stop, &done, &restore}, 0), 1);  // done before restore
  EXPECT_EQ(waitAny({&stop, &done, &restore}, 0), 2);  // done was reset by its wait
  stop.set();
  done.set();
  EXPECT_EQ(waitAny({&stop, &done, &restore}, 0), 0);
  EXPECT_TRUE(done.isSet());  // only the winner is taken

  // A set from another thread wakes a waiter with no time limit.
  Event later(true, false);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later.set();
  });
  EXPECT_EQ(waitAny({&later}, -1), 0);
  t.join();
}

TEST(EventTest, OnlyEventfdsAreEvents) {
  Event e(true, false);
  EXPECT_TRUE(isEventFd(e.handle()));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_FALSE(isEventFd(pipeFds[0]));
  EXPECT_FALSE(isEventFd(-1));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_TRUE(setEventFd(e.handle()));
  EXPECT_TRUE(e.isSet());
}

}  // namespace
}  // namespace tpx
