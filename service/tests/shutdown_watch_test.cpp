// What the service does with logind's announcements, against a stand-in announcer that
// hands them out one by one and writes down what the watch did, in order.
#include "shutdown_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "service_fakes.h"

namespace tpx::service {
namespace {

using shutdown::Announcement;

// Announcements pass through a queue: the test's thread adds them with announce() and the watch
// takes them with next(). The mutex and the list of steps belong to the fixture, which writes to
// the same list, so calls on the announcer and the resting of the controllers end up in one order.
class ScriptedAnnouncer final : public shutdown::Announcer {
 public:
  struct Script {
    std::string connectFailure;             // connect() fails with this reason
    std::vector<bool> inhibitsGiven{true};  // the answers to inhibit(), in order; then no
  };
  ScriptedAnnouncer(Script script, std::vector<std::string>& steps, std::mutex& mu)
      : script_(std::move(script)), steps_(steps), mu_(mu) {}

  void announce(Announcement a) {
    std::lock_guard lock(mu_);
    queue_.push_back(a);
    cv_.notify_all();
  }

  bool connect(std::string& why) override {
    note("connect");
    why = script_.connectFailure;
    // An empty reason means the connection succeeded, so the script needs no separate flag.
    return why.empty();
  }
  bool inhibit(const std::string& who, std::string& why) override {
    std::lock_guard lock(mu_);
    steps_.push_back("inhibit for " + who);
    // Each call uses up one answer, and calls beyond the list are refused. With {true}, the first
    // request is granted and a second one is not.
    const bool given = inhibitCalls_ < script_.inhibitsGiven.size() && script_.inhibitsGiven[inhibitCalls_];
    ++inhibitCalls_;
    // A refusal does not take away an inhibitor that is already held; only release() does.
    held_ = held_ || given;
    if (!given) why = "no shutdown inhibitor from logind (refused)";
    return given;
  }
  bool inhibited() const override {
    std::lock_guard lock(mu_);
    return held_;
  }
  void release() override {
    std::lock_guard lock(mu_);
    steps_.push_back("release");
    held_ = false;
  }
  // Blocks until something is queued. The step is written under the same lock that takes the
  // announcement out, so "starting" stands in the list before anything the watch does in response.
  // Stopped leaves no step, which keeps the end of a test out of the expected order.
  Announcement next() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty(); });
    const Announcement a = queue_.front();
    queue_.pop_front();
    if (a != Announcement::Stopped)
      steps_.push_back(a == Announcement::Starting    ? "starting"
                       : a == Announcement::Cancelled ? "cancelled"
                                                      : "bus gone");
    handed_.notify_all();
    return a;
  }
  // Goes through the same queue, so it wakes a blocked next() and comes out after the
  // announcements made before it.
  void stop() override { announce(Announcement::Stopped); }

  // Waits until every announcement so far was handed out and the one after it asked for.
  void waitUntilHandled() {
    std::unique_lock lock(mu_);
    handed_.wait(lock, [&] { return queue_.empty(); });
  }

 private:
  void note(const std::string& step) {
    std::lock_guard lock(mu_);
    steps_.push_back(step);
  }

  Script script_;
  std::vector<std::string>& steps_;
  std::mutex& mu_;
  std::condition_variable cv_, handed_;
  std::deque<Announcement> queue_;
  size_t inhibitCalls_ = 0;
  bool held_ = false;
};

// The mutex and the steps are declared before the watch and so outlive it, because its callback
// and its announcer use both.
class ShutdownWatchTest : public ::testing::Test {
 protected:
  ScriptedAnnouncer* make(ScriptedAnnouncer::Script script) {
    auto announcer = std::make_unique<ScriptedAnnouncer>(std::move(script), steps, mu);
    // Ownership moves to the watch in the next statement; the raw pointer is for sending
    // announcements and must not be used once the watch is reset.
    ScriptedAnnouncer* raw = announcer.get();
    watch = std::make_unique<ShutdownWatch>(
        std::move(announcer),
        [this] {
          // Takes the mutex that the announcer uses too, so the callback must not run while one of
          // the announcer's methods holds it.
          std::lock_guard lock(mu);
          steps.push_back("controllers rested");
        },
        trace);
    return raw;
  }
  std::vector<std::string> stepsSoFar() {
    std::lock_guard lock(mu);
    return steps;
  }

  std::mutex mu;
  std::vector<std::string> steps;
  service::testing::RecordingLog log;
  Tracer trace{log, "Halvane Service"};
  std::unique_ptr<ShutdownWatch> watch;
};

// The shutdown waits for the controllers' rest, then goes on; a cancelled one is held up
// again next time.
TEST_F(ShutdownWatchTest, RestsTheControllersBeforeLettingTheShutdownGoAndHoldsItAgainWhenCancelled) {
  // Two grants are scripted, one for the start and one for the hold that follows the cancellation.
  ScriptedAnnouncer* logind = make({"", {true, true}});
  ASSERT_TRUE(watch->start());
  logind->announce(Announcement::Starting);
  logind->announce(Announcement::Cancelled);
  logind->waitUntilHandled();
  watch.reset();
  // The order is the point: the controllers rest before "release", since the shutdown may go on
  // from there. After "cancelled" the inhibitor is asked for a second time, and taking the watch
  // down adds no step.
  EXPECT_EQ(stepsSoFar(),
            (std::vector<std::string>{"connect", "inhibit for Halvane Service", "starting", "controllers rested",
                                      "release", "cancelled", "inhibit for Halvane Service"}));
  EXPECT_EQ(log.countTraces("shutdown arrives as control 5 only"), 0u);
}

TEST_F(ShutdownWatchTest, NoBusNoLogindOrABusGoneIsSaidOnceAndNotAnError) {
  struct Case {
    ScriptedAnnouncer::Script script;
    bool started;
    std::string said;
  };
  // The first case fails at connect and the second at inhibit, so start() returns false for both.
  // The third uses the script's defaults, where both succeed, and loses the bus afterwards.
  const Case cases[] = {
      {{"no system bus (refused)", {}}, false, "No shutdown from logind, no system bus (refused)"},
      {{"", {false}}, false, "No shutdown from logind, no shutdown inhibitor from logind (refused)"},
      {{}, true, "The system bus went away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ScriptedAnnouncer* logind = make(c.script);
    EXPECT_EQ(watch->start(), c.started);
    // Only a watch that started is waiting for announcements; in the other cases nobody would
    // empty the queue and waitUntilHandled would block.
    if (c.started) {
      logind->announce(Announcement::BusGone);
      logind->waitUntilHandled();
    }
    watch.reset();
    EXPECT_EQ(log.countTraces(c.said), 1u);
    const auto all = stepsSoFar();
    // The steps are not cleared between cases, so this covers all the cases run so far: losing
    // logind must not be taken for a shutdown.
    EXPECT_EQ(std::count(all.begin(), all.end(), "controllers rested"), 0);
  }
  // One log serves the three cases, and each adds this text once, whether the start failed or the
  // bus went away later.
  EXPECT_EQ(log.countTraces("shutdown arrives as control 5 only"), 3u);
}

}  // namespace
}  // namespace tpx::service
