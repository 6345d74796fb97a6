/*
 * Checks sound generation, the search for sound files and playback, with no need for a real sound
 * card. Tones are first checked as plain sample vectors; the player tests then use the same
 * generated samples as patterns to look for in the raw file that SDL's disk driver writes. Since
 * the audio arrives there in its own time, those tests poll the file, and they let one sound show
 * up before starting the next. The last test makes SDL's driver choice fail and counts time on a
 * manual clock instead.
 */
#include "tpx/platform/desktop/sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tpx/testing/disk_audio.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/sandbox.h"

namespace tpx::sound {
namespace {

using testing::find;
using testing::frequencyOf;
using testing::readDiskAudio;

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(Tone, HasTheLengthAndPitchAskedForAndStartsAndEndsQuiet) {
  struct Case {
    uint32_t hz, ms;
  };
  // The lengths and pitches are spread so that rounding and short tones are covered: 7 ms at 48
  // kHz, for example, must give exactly 7 * 48000 / 1000 = 336 samples.
  for (Case c : {Case{1000, 100}, Case{2000, 10}, Case{15000, 200}, Case{440, 7}, Case{20000, 300}}) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz " << c.ms << " ms");
    std::vector<int16_t> t = tone(c.hz, c.ms);
    ASSERT_EQ(t.size(), size_t{c.ms} * kSampleRate / 1000);
    EXPECT_EQ(t.front(), 0);
    EXPECT_LT(std::abs(t.back()), 2000);  // the ramp's last step
    const auto loudest = *std::max_element(t.begin(), t.end());
    EXPECT_GT(loudest, 8000);
    // A 7 ms tone at 440 Hz has about three periods, too few to measure a pitch from. For the
    // others the tolerance is 2 % plus a part that grows as the tone gets shorter: 1000 Hz for 100
    // ms may be off by 20 + 10 = 30 Hz.
    if (c.ms >= 10) {
      EXPECT_NEAR(frequencyOf(t, kSampleRate), c.hz, c.hz * 0.02 + 1000.0 / c.ms);
    }
  }
  EXPECT_TRUE(tone(0, 100).empty());
  // Half the sample rate is the first pitch refused at the upper end, as samples can't carry it;
  // the highest one tried above is 20000 Hz.
  EXPECT_TRUE(tone(kSampleRate / 2, 100).empty());
  EXPECT_TRUE(tone(1000, 0).empty());
}

TEST(Tone, EveryAlertSoundsAndTheyDiffer) {
  std::vector<std::vector<int16_t>> tones;
  for (Alert a : {Alert::Default, Alert::Information, Alert::Warning, Alert::Error, Alert::Question}) {
    tones.push_back(alertTone(a));
    // An alert lasts between a tenth and half a second, 4800 to 24000 samples at 48 kHz.
    EXPECT_GE(tones.back().size(), size_t{kSampleRate} / 10);
    EXPECT_LE(tones.back().size(), size_t{kSampleRate} / 2);
  }
  for (size_t i = 0; i < tones.size(); ++i)
    for (size_t j = i + 1; j < tones.size(); ++j) EXPECT_NE(tones[i], tones[j]) << i << " and " << j;
}

TEST(FindSoundFile, BareNamesLookInTheCurrentFolderThenTheSystemSounds) {
  testing::Sandbox sandbox;
  const std::string sounds = sandbox.path("system/sounds");
  const std::string here = sandbox.path("here");
  std::filesystem::create_directories(sounds);
  std::filesystem::create_directories(here);
  // One name exists in both folders and one in the system folder alone, so the results show the
  // order of the search as well as its reach. The directories named like sound files below must be
  // passed over in both places.
  for (const char* name : {"both.wav", "system.wav"}) std::ofstream(sounds + "/" + name) << "x";
  std::ofstream(here + "/both.wav") << "x";
  std::filesystem::create_directories(here + "/folder.wav");
  std::filesystem::create_directories(sounds + "/folder.wav");

  const auto before = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back at the end. The checks
  // between are EXPECTs, which carry on after a failure and so still reach that line.
  std::filesystem::current_path(here);
  EXPECT_EQ(findSoundFile("both.wav"), "./both.wav");
  EXPECT_EQ(findSoundFile("system.wav"), sounds + "/system.wav");
  EXPECT_EQ(findSoundFile("missing.wav"), "");
  EXPECT_EQ(findSoundFile("folder.wav"), "");
  EXPECT_EQ(findSoundFile(""), "");
  EXPECT_EQ(findSoundFile(sounds + "/both.wav"), sounds + "/both.wav");
  EXPECT_EQ(findSoundFile("sub/system.wav"), "");  // a path is never searched
  std::filesystem::current_path(before);
}

// An SdlPlayer on SDL's disk driver, its output in a file of the sandbox.
class DiskPlayerTest : public ::testing::Test {
 protected:
  // The driver is chosen through environment variables, so this has to run before a test
  // constructs its player; TearDown clears them again for the tests that follow.
  void SetUp() override { testing::useDiskAudio(output_); }
  void TearDown() override {
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
  }

  // Waits until the output holds every one of the sample runs, in this order; their
  // positions (empty on time-out).
  std::vector<size_t> waitForInOrder(const std::vector<std::vector<int16_t>>& runs) {
    // Up to 1000 looks 10 ms apart, so at least ten seconds before giving up. Each look reads the
    // whole file afresh and starts the search over, because a run that was half written last time
    // may be complete now.
    for (int i = 0; i < 1000; ++i) {
      std::vector<int16_t> out = readDiskAudio(output_);
      std::vector<size_t> at;
      size_t from = 0;
      for (const auto& run : runs) {
        // The position found is relative to the end of the previous run, so from is added to make
        // it absolute. With a 4800-sample run found at 500, the next search starts at 5300, and a
        // hit there at 20 is recorded as 5320. Starting past the run keeps matches from
        // overlapping and enforces the order.
        size_t p = find(std::span(out).subspan(from), run);
        if (p == std::string::npos) break;
        at.push_back(from + p);
        from += p + run.size();
      }
      if (at.size() == runs.size()) return at;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  testing::Sandbox sandbox_;
  // Declared after sandbox_ because its initializer calls it, and members are initialized in the
  // order of declaration.
  std::string output_ = sandbox_.path("audio.raw");
};

TEST_F(DiskPlayerTest, PlaysBeepsFilesAndAlertsInTheOrderGiven) {
  std::vector<int16_t> chime = tone(660, 80);
  // Halving leaves headroom for the added 0 to 6, so the sum can't leave the 16-bit range, and the
  // small sawtooth makes these samples differ from what tone() gives. A match in the output
  // therefore has to come from the file.
  for (size_t i = 0; i < chime.size(); ++i) chime[i] = static_cast<int16_t>(chime[i] / 2 + static_cast<int>(i % 7));
  writeBytes(sandbox_.path("chime.wav"), wavFile(chime));

  SdlPlayer player;
  ASSERT_TRUE(player.hasDevice());
  const auto start = std::chrono::steady_clock::now();
  player.beep(1000, 100);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));  // a beep blocks its length
  // Each sound is let reach the device before the next, which would cut it off.
  ASSERT_EQ(waitForInOrder({tone(1000, 100)}).size(), 1u);
  ASSERT_TRUE(player.playFile(sandbox_.path("chime.wav")));
  ASSERT_EQ(waitForInOrder({tone(1000, 100), chime}).size(), 2u);
  player.alert(Alert::Question);

  std::vector<size_t> at = waitForInOrder({tone(1000, 100), chime, alertTone(Alert::Question)});
  ASSERT_EQ(at.size(), 3u) << "the three sounds, in order, in the device's output";
  std::vector<int16_t> out = readDiskAudio(output_);
  // A tenth of a second is the beep's full 100 ms, so the pitch is measured on the beep alone.
  EXPECT_NEAR(frequencyOf(std::span(out).subspan(at[0], size_t{kSampleRate} / 10), kSampleRate), 1000, 30);
}

TEST_F(DiskPlayerTest, ANewSoundCutsOffTheOneStillPlaying) {
  std::vector<int16_t> longHum = tone(500, 3000);
  writeBytes(sandbox_.path("hum.wav"), wavFile(longHum));
  SdlPlayer player;
  ASSERT_TRUE(player.playFile(sandbox_.path("hum.wav")));
  // The first 50 ms are enough to prove that the hum is running. Waiting for all three seconds of
  // it would leave nothing to cut off.
  std::vector<int16_t> humStart(longHum.begin(), longHum.begin() + kSampleRate / 20);
  ASSERT_EQ(waitForInOrder({humStart}).size(), 1u);
  player.beep(3000, 60);

  std::vector<size_t> at = waitForInOrder({humStart, tone(3000, 60)});
  ASSERT_EQ(at.size(), 2u);
  // The hum has 144000 samples at 48 kHz, so the beep must begin less than 72000 samples, or 1.5
  // seconds, after it.
  EXPECT_LT(at[1] - at[0], longHum.size() / 2) << "the hum went on after the beep started";
  std::vector<int16_t> out = readDiskAudio(output_);
  // Looks for the hum's last 100 ms from the beep onwards, which would catch a hum that was merely
  // paused or queued behind the beep.
  EXPECT_EQ(find(std::span(out).subspan(at[1]), std::span(longHum).subspan(longHum.size() - 4800)), std::string::npos)
      << "the hum's end was played";
}

TEST_F(DiskPlayerTest, ConvertsFilesOfOtherRatesAndRefusesWhatIsNotAWav) {
  std::vector<uint8_t> wav = wavFile(tone(440, 200));
  // The same samples declared at 24 kHz: twice as long at the device.
  const uint32_t half = kSampleRate / 2;
  // Bytes 24 to 27 of a WAV header hold the sample rate, lowest byte first: 24000 is 0x5DC0,
  // stored as C0 5D 00 00.
  for (int i = 0; i < 4; ++i) wav[24 + static_cast<size_t>(i)] = static_cast<uint8_t>(half >> (8 * i));
  // Bytes 28 to 31 hold the bytes per second, which must agree with the rate: one channel of
  // two-byte samples gives 24000 * 2 = 48000.
  for (int i = 0; i < 4; ++i) wav[28 + static_cast<size_t>(i)] = static_cast<uint8_t>((half * 2) >> (8 * i));
  writeBytes(sandbox_.path("slow.wav"), wav);
  std::ofstream(sandbox_.path("text.wav")) << "not a sound";
  // Thirty bytes end inside the format description, before any samples.
  writeBytes(sandbox_.path("cut.wav"), std::vector<uint8_t>(wav.begin(), wav.begin() + 30));

  SdlPlayer player;
  EXPECT_FALSE(player.playFile(sandbox_.path("text.wav")));
  EXPECT_FALSE(player.playFile(sandbox_.path("cut.wav")));
  EXPECT_FALSE(player.playFile("nowhere.wav"));
  ASSERT_TRUE(player.playFile(sandbox_.path("slow.wav")));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  std::vector<int16_t> out;
  std::vector<testing::SoundSpan> spans;
  for (int i = 0; i < 500 && spans.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    out = readDiskAudio(output_);
    spans = testing::soundsIn(out, 480);
    // A sound that reaches to within 480 samples (10 ms) of the end of the file may still be
    // growing, so it is dropped and looked for again on the next pass. Otherwise the length below
    // could be measured too short.
    if (!spans.empty() && spans.front().start + spans.front().length + 480 > out.size()) spans.clear();
  }
  ASSERT_EQ(spans.size(), 1u);
  // 200 ms at half the rate last 400 ms, or 19200 samples, give or take 960; the pitch halves with
  // it, from 440 to 220 Hz.
  EXPECT_NEAR(static_cast<double>(spans[0].length), kSampleRate * 0.4, kSampleRate * 0.02);
  EXPECT_NEAR(frequencyOf(std::span(out).subspan(spans[0].start, spans[0].length), kSampleRate), 220, 10);
}

// SDL's audio threads of this process (the output's, while it is open).
int audioThreads() {
  int n = 0;
  // Linux lists a process's threads under this folder and keeps the name of each in its comm file.
  // Names there are cut to 15 characters, so the start is compared and not the whole name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (testing::readFile(task.path().string() + "/comm").starts_with("SDLAudio")) ++n;
  return n;
}

// A quiet player closes its output, so nothing wakes the program for it, and opens it again
// at the next sound, which reaches the device whole.
TEST_F(DiskPlayerTest, AQuietPlayerClosesItsOutputAndTheNextSoundOpensItAgain) {
  SdlPlayer player(Clock::real(), std::chrono::milliseconds(100));
  ASSERT_TRUE(player.hasDevice());
  std::atomic<int> started{0};
  player.setStartObserver([&](Clock::TimePoint) { ++started; });
  // Gone, and still gone a moment later: a thread just made bears its name only once it runs.
  const auto threadsGone = [] {
    int quietLooks = 0;
    for (int i = 0; i < 1000 && quietLooks < 5; ++i) {
      // A single look that finds a thread sets the count back to zero, so success takes five empty
      // looks in a row.
      quietLooks = audioThreads() == 0 ? quietLooks + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return quietLooks == 5;
  };
  ASSERT_TRUE(threadsGone()) << "the output open at the start closes after its quiet time";
  for (uint32_t hz : {1500u, 2500u}) {
    player.beep(hz, 60);
    ASSERT_EQ(waitForInOrder({tone(hz, 60)}).size(), 1u) << hz << " Hz reached the device";
    ASSERT_TRUE(threadsGone()) << hz << " Hz: closed again once quiet";
  }
  // Two beeps, two starts: opening the output when the player was constructed does not count as
  // one.
  EXPECT_EQ(started.load(), 2);
}

TEST(SdlPlayerWithoutDevice, IsSilentSaysSoOnceAndStillKeepsTime) {
  testing::Sandbox sandbox;
  writeBytes(sandbox.path("a.wav"), wavFile(tone(440, 50)));
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::ManualClock clock;
  ::testing::internal::CaptureStderr();
  {
    // The player lives in its own block so that whatever it prints on destruction is captured too.
    SdlPlayer player(clock);
    EXPECT_FALSE(player.hasDevice());
    player.beep(2000, 10);
    player.alert(Alert::Error);
    // Without a device the result still depends on the file: a good one reports success, a missing
    // one fails.
    EXPECT_TRUE(player.playFile(sandbox.path("a.wav")));
    EXPECT_FALSE(player.playFile(sandbox.path("b.wav")));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("SDL_AUDIODRIVER");
  // The 10 ms come from the beep alone; neither the alert nor the file adds waiting time.
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(10));
  EXPECT_NE(err.find("sound: no audio"), std::string::npos) << err;
  // First and last occurrence are at the same place just when there is one; the check before has
  // ruled out none at all.
  EXPECT_EQ(err.find("sound:"), err.rfind("sound:")) << "said more than once: " << err;
}

}  // namespace
}  // namespace tpx::sound
