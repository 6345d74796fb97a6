// The preference setter's decisions: the command line as searched, the sound mode, the
// helper's path, and the values written into the TpxApp key.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "preferences_setup.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx::prefset {
namespace {

// The front character alone decides: a text with quotes further in comes back unchanged. The empty
// line has to be caught before front() is read, which is undefined on an empty view.
TEST(Prefset, CommandLineInQuotesLosesItsFirstAndLastCharacter) {
  struct Case {
    std::string line, searched;
  };
  for (const auto& c : std::vector<Case>{{"-audio", "-audio"},
                                         {"\"-audio\"", "-audio"},
                                         {"\"-buzzer -audio\"", "-buzzer -audio"},
                                         {"\"-audio", "-audi"},  // the last character goes, whatever it is
                                         {"\"", ""},
                                         {"", ""},
                                         {"x \"-audio\"", "x \"-audio\""}})
    EXPECT_EQ(unquoted(c.line), c.searched) << c.line;
}

// A plain substring search, so position and word boundaries do not count. No match gives nullopt,
// on which run() returns without touching the TpxApp key.
TEST(Prefset, SoundModeFromTheOptionsAnywhereInTheText) {
  struct Case {
    std::string text;
    std::optional<uint32_t> mode;
  };
  // The option starts at index 301, after 300 letters and a space.
  const std::string longLine = std::string(300, 'x') + " -audio";  // past a 255-byte buffer
  // The modes are written as numbers, not as the protocol constants, so a changed constant fails
  // here.
  for (const auto& c : std::vector<Case>{{"-buzzer", 1},
                                         {"-audio", 2},
                                         {"-audio -buzzer", 1},  // "-buzzer" is looked for first
                                         {"x-audiox", 2},        // inside a longer word
                                         {"-Audio", std::nullopt},
                                         {"-buzz", std::nullopt},
                                         {"", std::nullopt},
                                         {longLine, 2}})
    EXPECT_EQ(soundModeOf(c.text), c.mode) << c.text;
}

// The cut keeps the slash: "/prefset" leaves "/", while a bare "prefset" leaves an empty folder
// and so a relative result.
TEST(Prefset, HelperPathIsTheSidekeyBesideTheSetter) {
  EXPECT_EQ(helperPathBeside("/usr/local/bin/prefset"), "/usr/local/bin/Sidekey");
  EXPECT_EQ(helperPathBeside("/prefset"), "/Sidekey");
  EXPECT_EQ(helperPathBeside("prefset"), "Sidekey");
  EXPECT_EQ(helperPathBeside("/opt/with space/prefset"), "/opt/with space/Sidekey");
}

// Parses the same constant as writePreferences, so the tests open the very key it writes.
reg::KeyPath appKeyPath() {
  reg::KeyPath path;
  reg::parseKeyPath(protocol::kTpxAppKey, path);
  return path;
}

// The names are compared as one list, so a missing, extra or reordered value fails.
TEST(Prefset, WritesTheThreeValuesInOrderCreatingTheKey) {
  reg::Registry registry{reg::InMemory{}};
  ASSERT_TRUE(writePreferences(registry, 2, "/opt/tpx/bin/Sidekey"));
  reg::Key key;
  ASSERT_EQ(reg::Key::open(registry, appKeyPath(), reg::Access::Read, key), reg::Result::Success);
  std::vector<std::string> names;
  std::string name;
  reg::Value value;
  for (uint32_t i = 0; key.enumValue(i, name, value) == reg::Result::Success; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"SoundType", "ManualRight", "Sidekey Path"}));
  // 99 is neither expected value, so a query that left the variable untouched could not pass for
  // one that read it.
  uint32_t dword = 99;
  ASSERT_EQ(key.queryDword("SoundType", dword), reg::Result::Success);
  EXPECT_EQ(dword, 2u);
  ASSERT_EQ(key.queryDword("ManualRight", dword), reg::Result::Success);
  EXPECT_EQ(dword, 0u);
  // The path's characters and nothing after them.
  ASSERT_EQ(key.query("Sidekey Path", value), reg::Result::Success);
  EXPECT_EQ(value.type, reg::ValueType::String);
  // Built from the whole data range, so a stored terminating zero would make the string one
  // character longer and unequal.
  EXPECT_EQ(std::string(value.data.begin(), value.data.end()), "/opt/tpx/bin/Sidekey");
}

// ManualRight starts at 1 to show that it is overwritten, not just filled in when missing; Other
// stands for a value the setter does not know.
TEST(Prefset, AnExistingKeyKeepsItsOtherValues) {
  reg::Registry registry{reg::InMemory{}};
  reg::Key key;
  ASSERT_EQ(reg::Key::create(registry, appKeyPath(), reg::Access::All, key), reg::Result::Success);
  ASSERT_EQ(key.setDword("ManualRight", 1), reg::Result::Success);
  ASSERT_EQ(key.setDword("Other", 7), reg::Result::Success);
  ASSERT_TRUE(writePreferences(registry, 1, "/x/Sidekey"));
  uint32_t dword = 99;
  // Read through the handle opened before the write, which must show what another handle stored
  // since.
  EXPECT_EQ(key.queryDword("ManualRight", dword), reg::Result::Success);
  EXPECT_EQ(dword, 0u);
  EXPECT_EQ(key.queryDword("Other", dword), reg::Result::Success);
  EXPECT_EQ(dword, 7u);
}

// Key::create fails on such a file, so writePreferences returns false before its first setDword.
TEST(Prefset, AStoreThatCannotBeWrittenTakesNothing) {
  testing::Sandbox sandbox;
  const std::string notAStore = sandbox.path("not-a-store.db");
  std::ofstream(notAStore) << "not a registry\n";
  reg::Registry registry{notAStore, sandbox.userRegistry()};
  EXPECT_FALSE(writePreferences(registry, 1, "/x/Sidekey"));
  // Also rules out that the file was replaced by a fresh, empty store.
  EXPECT_EQ(testing::readFile(notAStore), "not a registry\n");
}

}  // namespace
}  // namespace tpx::prefset
