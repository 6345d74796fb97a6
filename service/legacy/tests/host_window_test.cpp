/*
 * Checks which actions a window message sets off and how the sound mode is kept in the registry.
 * The message test passes in callbacks that write down what was asked for, so it needs no window.
 * The store tests share a registry in a sandbox, and a mode is kept there only once the
 * application key exists.
 */
#include "host_window.h"

#include <gtest/gtest.h>

#include "sound_mode.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx::eventhost {
namespace {

// What the handling did, as one text per action.
std::vector<std::string> actionsFor(const win::Message& message, std::optional<int64_t>& answer) {
  std::vector<std::string> done;
  const WindowActions actions{[&](uint8_t mode) { done.push_back("mode " + std::to_string(mode)); },
                              [&](bool shown) { done.push_back(shown ? "show" : "hide"); },
                              [&] { done.push_back("quit"); }};
  // The answer is separate from the actions: it stays empty when the message was not handled.
  answer = handleWindowMessage(message, actions);
  return done;
}

TEST(HostWindowTest, MessagesAndCommandsDoWhatTheySay) {
  struct Case {
    uint32_t message;
    uint64_t wParam;
    std::vector<std::string> done;  // empty: nothing changes
    bool handled;
  };
  // An empty `done` alone is ambiguous: 2415 with 4322 is handled and changes nothing, while
  // command 104 is not handled at all. That is why each case also states `handled`.
  const Case cases[] = {
      {2415, 1234, {"mode 1"}, true},
      {2415, 4321, {"mode 2"}, true},
      {2415, 0x5'0000 + 4321, {"mode 2"}, true},  // only the low word counts
      {2415, 0, {}, true},
      {2415, 1, {}, true},
      {2415, 2, {}, true},
      {2415, 4322, {}, true},
      {2416, 0, {"quit"}, true},
      {win::kWmClose, 0, {"quit"}, true},
      {win::kWmDestroy, 0, {"quit"}, true},
      {kWmCommand, 32771, {"show"}, true},
      {kWmCommand, 32772, {"hide"}, true},
      {kWmCommand, 105, {"quit"}, true},
      {kWmCommand, 1, {"quit"}, true},
      {kWmCommand, 104, {}, false},  // "&About ...": not handled
      {2417, 1234, {}, false},
  };
  for (const Case& c : cases) {
    std::optional<int64_t> answer;
    EXPECT_EQ(actionsFor({c.message, c.wParam, 0}, answer), c.done) << c.message << " " << c.wParam;
    EXPECT_EQ(answer.has_value(), c.handled) << c.message << " " << c.wParam;
  }
}

class SoundModeStoreTest : public ::testing::Test {
 protected:
  void createAppKey() {
    reg::KeyPath path;
    ASSERT_TRUE(reg::parseKeyPath(protocol::kTpxAppKey, path));
    reg::Key key;
    ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
  }
  // Declared before the registry, so it is built first and destroyed last.
  tpx::testing::Sandbox sandbox;
  reg::Registry registry;
};

TEST_F(SoundModeStoreTest, NothingStoredBeepsAndWithoutTheKeyNothingIsStored) {
  EXPECT_EQ(loadSoundMode(registry), kNoSoundMode);
  storeSoundMode(registry, protocol::kSoundWave);
  EXPECT_EQ(loadSoundMode(registry), kNoSoundMode);
  reg::Key key;
  // Storing must not create the key as a side effect.
  EXPECT_EQ(reg::openKey(registry, protocol::kTpxAppKey, reg::Access::Read, key), reg::Result::FileNotFound);
}

TEST_F(SoundModeStoreTest, StoredModeComesBackAndAnyOtherValueMeansWaveFiles) {
  createAppKey();
  for (const uint8_t mode : {protocol::kSoundBeep, protocol::kSoundWave}) {
    storeSoundMode(registry, mode);
    uint32_t stored = 0;
    // The raw value is read as well, so that matching mistakes in storing and loading cannot
    // cancel each other out.
    ASSERT_EQ(reg::queryDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, stored), reg::Result::Success);
    EXPECT_EQ(stored, mode);
    EXPECT_EQ(loadSoundMode(registry), mode);
  }
  // A stored 0 loads as kSoundWave, whereas a missing value loads as kNoSoundMode.
  for (const uint32_t other : {0u, 3u, 1234u}) {
    ASSERT_EQ(reg::setDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, other), reg::Result::Success);
    EXPECT_EQ(loadSoundMode(registry), protocol::kSoundWave) << other;
  }
}

}  // namespace
}  // namespace tpx::eventhost
