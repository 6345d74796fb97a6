/*
 * Runs the sound loop against events and a recording player, mostly on a second thread. A test
 * sets events, waits until the loop has reset them and only then sets quit, because quit wins over
 * anything set along with it.
 */
#include "sound_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "tpx/protocol/app_services.h"
#include "tpx/testing/recording_player.h"

namespace tpx::eventhost {
namespace {

using tpx::testing::RecordingPlayer;
using Played = RecordingPlayer::Played;

class SoundLoopTest : public ::testing::Test {
 protected:
  // Runs the loop until the quit event, with the events set beforehand; gives the wake-ups.
  int runWith(std::initializer_list<const Event*> setFirst) {
    // Set before the thread starts, so the loop finds them all at its first look.
    for (const Event* e : setFirst) e->set();
    int wakeups = 0;
    std::thread loop([&] {
      runSoundLoop({quit, down, up, wakeup}, player, mode, [&] {
        EXPECT_FALSE(wakeup.isSet());  // reset before the key press
        ++wakeups;
      });
    });
    return finish(loop, wakeups);
  }
  // Waits at most about 1000 x 5 ms = 5 s and then sets quit anyway, so an event that is never
  // reset leads to a failed check rather than an endless wait.
  int finish(std::thread& loop, int& wakeups) {
    // The loop answers what was set before it sees the quit event set after.
    for (int i = 0; i < 1000 && (down.isSet() || up.isSet() || wakeup.isSet()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    quit.set();
    // The join must come before the counter is read, as it is a plain int written on the loop's
    // thread.
    loop.join();
    return wakeups;
  }

  Event quit{false, false}, down{true, false}, up{true, false}, wakeup{true, false};
  // Atomic because a test changes it while the loop is running.
  std::atomic<uint8_t> mode{0};
  RecordingPlayer player;
};

TEST_F(SoundLoopTest, TouchSoundsFollowTheModeAndTheEventsAreReset) {
  struct Case {
    uint8_t mode;
    std::vector<Played> played;
  };
  const Case cases[] = {
      {0, {RecordingPlayer::beepOf(2000, 10), RecordingPlayer::beepOf(1000, 10)}},
      {protocol::kSoundBeep, {RecordingPlayer::beepOf(2000, 10), RecordingPlayer::beepOf(1000, 10)}},
      {protocol::kSoundWave, {RecordingPlayer::fileOf("DownSound.wav"), RecordingPlayer::fileOf("UpSound.wav")}},
  };
  for (const Case& c : cases) {
    player.clear();
    mode = c.mode;
    EXPECT_EQ(runWith({&up, &down}), 0);  // both set at once: down first
    EXPECT_EQ(player.played(), c.played) << int{c.mode};
    EXPECT_FALSE(down.isSet());
    EXPECT_FALSE(up.isSet());
  }
}

TEST_F(SoundLoopTest, WakeEventIsResetAndAnsweredOnce) {
  EXPECT_EQ(runWith({&wakeup}), 1);
  EXPECT_TRUE(player.played().empty());
}

TEST_F(SoundLoopTest, QuitWinsOverEverythingSetWithIt) {
  down.set();
  up.set();
  wakeup.set();
  quit.set();
  // Called on the test's own thread: with quit already set, the loop has to return by itself.
  runSoundLoop({quit, down, up, wakeup}, player, mode, [] { ADD_FAILURE() << "wake-up answered after quit"; });
  EXPECT_TRUE(player.played().empty());
}

TEST_F(SoundLoopTest, ModeChangedWhileRunningCountsAtTheNextTouch) {
  int wakeups = 0;
  std::thread loop([&] { runSoundLoop({quit, down, up, wakeup}, player, mode, [&] { ++wakeups; }); });
  down.set();
  ASSERT_TRUE(player.waitForCount(1));
  // Changed only after the first sound is recorded, so that sound was chosen under mode 0.
  mode = protocol::kSoundWave;
  while (down.isSet()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Set only once the first touch has been reset; otherwise that reset could swallow the second
  // touch.
  down.set();
  ASSERT_TRUE(player.waitForCount(2));
  finish(loop, wakeups);
  EXPECT_EQ(player.played(),
            (std::vector<Played>{RecordingPlayer::beepOf(2000, 10), RecordingPlayer::fileOf("DownSound.wav")}));
}

}  // namespace
}  // namespace tpx::eventhost
