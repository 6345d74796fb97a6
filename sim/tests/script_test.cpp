/*
 * Runs script text through parseScript from string streams. A complete script must come out as
 * actions in file order with their arguments converted, and a faulty one must be refused with a
 * message that opens with the line at fault. Durations are also checked on parseDuration itself.
 */
#include "script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tpx::sim {
namespace {

TEST(ScriptTest, ParsesEveryAction) {
  std::istringstream in(R"(# a demo
tap 2048 2048
hold 3900 100 1500ms   # right click
drag 100 100 4000 4000 2s
down 1 2
move 3 4
up
wait 200ms
wait 1.5s
notice
format ten-byte
id ABCDEFGH
param 02 3200
rate 50
reply-delay 80ms
replies off
split on
garbage 12
raw 01 4d 53 0D
say hello there
hangup
)");
  std::vector<Action> actions;
  std::string error;
  ASSERT_TRUE(parseScript(in, actions, error)) << error;
  ASSERT_EQ(actions.size(), 20u);
  EXPECT_EQ(actions[0].kind, Action::Kind::Tap);
  // The tap gives no duration, so the default of 60 ms applies.
  EXPECT_EQ(actions[0].durationMs, 60);
  EXPECT_EQ(actions[1].durationMs, 1500);
  EXPECT_EQ(actions[2].numbers, (std::vector<int>{100, 100, 4000, 4000}));
  EXPECT_EQ(actions[2].durationMs, 2000);
  EXPECT_EQ(actions[7].durationMs, 1500);
  EXPECT_EQ(actions[9].format, ReportFormat::TenByte);
  // Parameter numbers and values are hexadecimal without a prefix: "3200" becomes 0x3200, not
  // 3200.
  EXPECT_EQ(actions[11].numbers, (std::vector<int>{0x02, 0x3200}));
  EXPECT_FALSE(actions[14].flag);
  EXPECT_EQ(actions[17].bytes, (std::vector<uint8_t>{0x01, 0x4D, 0x53, 0x0D}));
  EXPECT_EQ(actions[18].text, "hello there");
  EXPECT_EQ(actions[19].line, 21);
}

TEST(ScriptTest, MistakesNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"tap 1 2\ntap 5000 2", "line 2:"},
      {"\n\nfly 1 2", "line 3: unknown action \"fly\""},
      {"hold 1 2", "line 1:"},
      {"wait soon", "line 1:"},
      {"format nine-byte", "line 1:"},
      {"id SHORT", "line 1:"},
      {"raw 01 GG", "line 1:"},
      {"replies maybe", "line 1:"},
      {"up now", "line 1:"},
      {"param 2 3200", "line 1:"},
  };
  for (const auto& [text, expected] : cases) {
    std::istringstream in(text);
    std::vector<Action> actions;
    std::string error;
    EXPECT_FALSE(parseScript(in, actions, error)) << text;
    // rfind from position 0 matches only at the start of the message, so the wording after the
    // prefix may change freely.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
  }
  int ms = 0;
  EXPECT_TRUE(parseDuration("80", ms));
  EXPECT_EQ(ms, 80);
  EXPECT_FALSE(parseDuration("-5ms", ms));
  EXPECT_FALSE(parseDuration("ms", ms));
}

}  // namespace
}  // namespace tpx::sim
