// The touch monitor as a watcher sees it: messages while connected, a watcher that does
// not read loses messages instead of holding the report path, and learns how many.
#include "touch_monitor_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include "tpx/platform/control/message_stream.h"
#include "tpx/testing/sandbox.h"

namespace {

using tpx::driver::TouchMonitor;
using tpx::driver::TouchSeen;

TEST(TouchMonitorTest, AWatcherThatDoesNotReadLosesMessagesAndIsToldHowMany) {
  tpx::testing::Sandbox sandbox;
  const std::string path = sandbox.path("TpxRs232.monitor");
  TouchMonitor monitor(path, "");
  std::string error;
  ASSERT_TRUE(monitor.start(error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // no such group: owner-only

  const TouchSeen touch{1024, 2048, {16387, 32759}, 0x0001, true};
  monitor.touchSeen(0, touch);  // nobody watches yet: nothing is kept for later
  const tpx::UniqueFd fd = tpx::connectMessageStream(path);
  ASSERT_TRUE(fd.valid());
  // The watcher is admitted by the monitor's own thread, which greets it then.
  EXPECT_EQ(tpx::nextMessage(fd.get()), tpx::protocol::kMonitorGreeting);
  monitor.touchSeen(2, touch);
  EXPECT_EQ(tpx::nextMessage(fd.get()), "device=2 touching=1 raw=1024,2048 absolute=16387,32759 buttons=0x0001");

  // Far more than a socket buffer holds, without reading: every call returns.
  for (int i = 0; i < 100000; ++i) monitor.touchSeen(1, touch);
  size_t queued = 0;
  std::optional<std::string> m;
  while (true) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    m = tpx::nextMessage(fd.get());
    ASSERT_TRUE(m);
    ++queued;
  }
  EXPECT_LT(queued, 100000u);
  monitor.touchSeen(3, touch);
  const auto note = tpx::nextMessage(fd.get());
  ASSERT_TRUE(note);
  ASSERT_EQ(note->rfind("dropped=", 0), 0u) << *note;
  // What arrived and what was dropped add up to what was sent.
  EXPECT_EQ(std::stoull(note->substr(8)) + queued, 100000u) << *note;
  EXPECT_EQ(tpx::nextMessage(fd.get()), "device=3 touching=1 raw=1024,2048 absolute=16387,32759 buttons=0x0001");
  monitor.stop();
  EXPECT_NE(::stat(path.c_str(), &st), 0);
}

}  // namespace
