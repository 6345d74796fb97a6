/*
 * Checks how double-click settings are parsed from text, and that they survive a round trip
 * through the registry, with defaults for what is absent or malformed.
 */
#include "tpx/platform/desktop/double_click.h"

#include <gtest/gtest.h>

#include "tpx/platform/store/registry.h"
#include "tpx/testing/sandbox.h"

namespace tpx::dblclick {
namespace {

TEST(DoubleClick, StoredTextIsPlainDecimal) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Spaces around the number are accepted, signs and trailing letters are not. Ten digits are
  // refused even though 1234567890 would fit a 32-bit int, while nine nines pass.
  for (const Case& c :
       {Case{"500", 500}, Case{" 40 ", 40}, Case{"0", 0}, Case{"", std::nullopt}, Case{"-5", std::nullopt},
        Case{"5x", std::nullopt}, Case{"1234567890", std::nullopt}, Case{"999999999", 999999999}})
    EXPECT_EQ(parseStoredNumber(c.text), c.value) << c.text;
}

TEST(DoubleClick, StoredValuesReadBackAndMalformedOnesReadAsDefaults) {
  // The sandbox comes first, so that read() finds nothing stored and gives the defaults.
  testing::Sandbox sandbox;
  Settings fresh = read();
  EXPECT_EQ(fresh.timeMs, kDefaultTimeMs);
  EXPECT_EQ(fresh.width, kDefaultPixels);

  ASSERT_TRUE(storeTime(600));
  ASSERT_TRUE(storeArea(30, 20));
  Settings stored = read();
  EXPECT_EQ(stored.timeMs, 600);
  EXPECT_EQ(stored.width, 30);
  EXPECT_EQ(stored.height, 20);

  reg::Registry registry;
  reg::Key key;
  ASSERT_EQ(reg::Key::open(registry, {reg::Hive::CurrentUser, {"Control Panel", "Mouse"}}, reg::Access::All, key),
            reg::Result::Success);
  std::string text;
  ASSERT_EQ(key.queryString("DoubleClickSpeed", text), reg::Result::Success);
  EXPECT_EQ(text, "600");  // decimal text, as the desktop keeps it
  // Overwrites the good 600 with text that does not parse.
  ASSERT_EQ(key.setString("DoubleClickSpeed", "fast"), reg::Result::Success);
  EXPECT_EQ(read().timeMs, kDefaultTimeMs);
}

}  // namespace
}  // namespace tpx::dblclick
