// The helper's idle and armed states against a driver that keeps one right event, as the
// real one does, and signals it when a test says the right click was made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "right_click_helper.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::sidekey {
namespace {

using namespace std::chrono_literals;

// Holds the last right event handed over and the manual right click's state.
class FakeDriver final : public ManualRightDriver {
 public:
  bool reachDriver() override {
    calls.push_back("reach");
    return reachable;
  }
  void setManualRightEvent(int eventHandle) override {
    calls.push_back("event");
    event = eventHandle;
  }
  void setManualRightClick(bool on) override {
    calls.push_back(on ? "arm" : "disarm");
    armed = on;
  }
  bool armingHeld() override { return !restarted; }
  // The driver has made the right click: it signals the event it holds.
  void makeRightClick() { ASSERT_TRUE(setEventFd(event)); }

  bool reachable = true;
  bool restarted = false;  // the driver has restarted since it was armed
  int event = -1;
  bool armed = false;
  std::vector<std::string> calls;
};

// A helper with its hooks recorded; the GUI thread's message queue is a counter.
struct Recorded {
  std::vector<Picture> pictures;
  std::vector<std::string> notes;
  std::atomic<int> posted = 0;
  std::atomic<int> checks = 0;

  HelperHooks hooks() {
    return {[this](Picture p) { pictures.push_back(p); }, [this] { ++posted; }, [this] { ++checks; },
            [this](std::string_view n) { notes.emplace_back(n); }};
  }
  bool postedWithin(int count, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (posted.load() < count)
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(1ms);
    return true;
  }
};

class RightClickHelperTest : public ::testing::Test {
 protected:
  void createAppKey() {
    reg::KeyPath path;
    reg::parseKeyPath(protocol::kTpxAppKey, path);
    reg::Key key;
    ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
  }
  std::optional<uint32_t> manualRight() {
    uint32_t value = 0;
    if (reg::queryDword(registry, protocol::kTpxAppKey, protocol::kManualRightValue, value) != reg::Result::Success)
      return std::nullopt;
    return value;
  }

  reg::Registry registry{reg::InMemory{}};
  FakeDriver driver;
  Recorded seen;
};

TEST_F(RightClickHelperTest, StartHandsTheRightEventOverAndRunningSetsManualRight) {
  createAppKey();
  RightClickHelper helper(driver, registry, seen.hooks());
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"reach", "event"}));
  EXPECT_TRUE(isEventFd(driver.event));
  EXPECT_EQ(helper.picture(), Picture::Idle);
  EXPECT_EQ(manualRight(), std::nullopt);  // not before the window is up
  helper.markRunning();
  EXPECT_EQ(manualRight(), 1u);
  helper.end();
  EXPECT_EQ(manualRight(), 0u);
}

TEST_F(RightClickHelperTest, WithoutThePreferencesKeyNothingIsWritten) {
  {
    RightClickHelper helper(driver, registry, seen.hooks());
    helper.markRunning();
  }
  reg::KeyPath path;
  reg::parseKeyPath(protocol::kTpxAppKey, path);
  reg::Key key;
  EXPECT_EQ(reg::Key::open(registry, path, reg::Access::Read, key), reg::Result::FileNotFound);
}

TEST_F(RightClickHelperTest, ATapArmsUntilTheDriversSignalThenItIsIdleAgain) {
  RightClickHelper helper(driver, registry, seen.hooks());
  driver.calls.clear();
  ASSERT_TRUE(helper.tap());
  EXPECT_TRUE(helper.armed());
  EXPECT_TRUE(driver.armed);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"reach", "event", "arm"}));
  EXPECT_EQ(seen.pictures, std::vector<Picture>{Picture::Armed});

  // A second tap while armed does nothing at all.
  EXPECT_FALSE(helper.tap());
  EXPECT_EQ(driver.calls.size(), 3u);

  driver.makeRightClick();
  ASSERT_TRUE(seen.postedWithin(1));
  EXPECT_TRUE(helper.armed());  // until the GUI thread handles the message
  helper.driverSignalled();
  EXPECT_FALSE(helper.armed());
  EXPECT_FALSE(driver.armed);
  EXPECT_EQ(seen.pictures, (std::vector<Picture>{Picture::Armed, Picture::Idle}));

  // The event was reset: the next tap waits for the next right click.
  ASSERT_TRUE(helper.tap());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen.posted.load(), 1);
  driver.makeRightClick();
  ASSERT_TRUE(seen.postedWithin(2));
  helper.driverSignalled();
  EXPECT_EQ(helper.picture(), Picture::Idle);
}

TEST_F(RightClickHelperTest, ClosingWhileArmedDisarmsAndEndsTheWaitWithoutTheMessage) {
  createAppKey();
  RightClickHelper helper(driver, registry, seen.hooks());
  helper.markRunning();
  ASSERT_TRUE(helper.tap());
  helper.end();
  EXPECT_FALSE(driver.armed);
  EXPECT_FALSE(helper.armed());
  EXPECT_EQ(manualRight(), 0u);
  // A right click the driver makes now reaches nobody.
  driver.makeRightClick();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen.posted.load(), 0);
  EXPECT_FALSE(helper.tap());  // an ended helper arms nothing
}

TEST_F(RightClickHelperTest, TheMessageFromElsewhereIsHarmless) {
  RightClickHelper helper(driver, registry, seen.hooks());
  helper.driverSignalled();  // idle: ignored
  EXPECT_TRUE(seen.pictures.empty());
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"reach", "event"}));
  // Armed, with the driver's signal still to come: back to idle, the wait thread ended.
  ASSERT_TRUE(helper.tap());
  helper.driverSignalled();
  EXPECT_FALSE(helper.armed());
  EXPECT_FALSE(driver.armed);
  EXPECT_EQ(seen.posted.load(), 0);
}

TEST_F(RightClickHelperTest, WithoutTheDriverATapArmsNothingAndTheLogSaysSoOnce) {
  driver.reachable = false;
  RightClickHelper helper(driver, registry, seen.hooks());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(helper.tap());
  EXPECT_FALSE(helper.armed());
  EXPECT_FALSE(driver.armed);
  EXPECT_EQ(helper.picture(), Picture::Idle);
  ASSERT_EQ(seen.notes.size(), 1u);
  EXPECT_NE(seen.notes[0].find("driver was not reached"), std::string::npos);
  // The driver comes later: the next tap arms it.
  driver.reachable = true;
  EXPECT_TRUE(helper.tap());
  EXPECT_TRUE(driver.armed);
}

TEST_F(RightClickHelperTest, TwoCopiesBothWorkBecauseEachTapHandsItsOwnEventOver) {
  Recorded seenB;
  RightClickHelper a(driver, registry, seen.hooks());
  RightClickHelper b(driver, registry, seenB.hooks());  // the driver now holds b's event
  ASSERT_TRUE(a.tap());
  driver.makeRightClick();
  ASSERT_TRUE(seen.postedWithin(1));
  a.driverSignalled();
  EXPECT_EQ(seenB.posted.load(), 0);
  ASSERT_TRUE(b.tap());
  driver.makeRightClick();
  ASSERT_TRUE(seenB.postedWithin(1));
  b.driverSignalled();
  EXPECT_EQ(seen.posted.load(), 1);
}

// Armed when the driver restarts: the new driver knows nothing of the arming and will never
// signal, so the periodic check brings the helper back to idle and the next tap arms anew.
TEST_F(RightClickHelperTest, ArmedWhenTheDriverRestartsTheCheckBringsItBackToIdle) {
  RightClickHelper helper(driver, registry, seen.hooks(), 10);
  ASSERT_TRUE(helper.tap());
  const auto waitForChecks = [&](int n) {
    for (int i = 0; i < 5000 && seen.checks.load() < n; ++i) std::this_thread::sleep_for(1ms);
    return seen.checks.load() >= n;
  };
  // The same driver: the checks keep the helper armed.
  ASSERT_TRUE(waitForChecks(2));
  helper.checkDriver();
  EXPECT_TRUE(helper.armed());
  EXPECT_TRUE(seen.notes.empty());

  driver.restarted = true;
  helper.checkDriver();
  EXPECT_FALSE(helper.armed());
  EXPECT_EQ(helper.picture(), Picture::Idle);
  ASSERT_EQ(seen.notes.size(), 1u);
  EXPECT_NE(seen.notes[0].find("restarted"), std::string::npos);
  const int checksWhenIdle = seen.checks.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen.checks.load(), checksWhenIdle) << "an idle helper has no wait thread that wakes";

  driver.restarted = false;
  driver.calls.clear();
  ASSERT_TRUE(helper.tap());
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"reach", "event", "arm"}));
  driver.makeRightClick();
  ASSERT_TRUE(seen.postedWithin(1));
  helper.driverSignalled();
  EXPECT_EQ(helper.picture(), Picture::Idle);
}

TEST(Placement, LowerRightCornerAboveADisplayTwentyFifth) {
  struct Case {
    int x0, y0, width, height, x, y;
  };
  for (const auto& c : std::vector<Case>{{0, 0, 1024, 768, 944, 658},  // 768 / 25 = 30
                                         {0, 0, 1920, 1080, 1840, 957},
                                         {1920, 0, 1280, 1024, 3120, 904},
                                         {0, 0, 80, 24, 0, -56}}) {
    const Placement at = placementOn(c.x0, c.y0, c.width, c.height);
    EXPECT_EQ(at.x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(at.y, c.y) << c.width << "x" << c.height;
  }
}

TEST(Placement, XWaylandOnlyInAWaylandSessionWithAnXDisplayAndNoChoiceMade) {
  EXPECT_EQ(platformForTheCorner("wayland-0", ":0", nullptr), "xcb");
  EXPECT_EQ(platformForTheCorner("wayland-0", ":0", ""), "xcb");
  EXPECT_EQ(platformForTheCorner("wayland-0", ":0", "wayland"), std::nullopt);
  EXPECT_EQ(platformForTheCorner("wayland-0", nullptr, nullptr), std::nullopt);
  EXPECT_EQ(platformForTheCorner(nullptr, ":0", nullptr), std::nullopt);
  EXPECT_EQ(platformForTheCorner("", ":0", nullptr), std::nullopt);
}

}  // namespace
}  // namespace tpx::sidekey
