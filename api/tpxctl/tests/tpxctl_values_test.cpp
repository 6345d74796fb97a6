/*
 * Checks how tpxctl turns command-line text into settings and controller bytes into readable text.
 * Tables of accepted and refused inputs fix the limits of parseAssignment and isFrameText, and one
 * sample reply runs through both byte formatters.
 */
#include "tpxctl_values.h"

#include <gtest/gtest.h>

namespace tpx::tpxctl {
namespace {

TEST(TpxctlValuesTest, AssignmentsTakeTheirKeysValuesOnly) {
  struct Case {
    const char* text;
    bool ok;
    Key key;
    int value;
  };
  // Rotation takes an index or degrees, so 270 becomes 3, while 4 and 45 are neither. Other pairs
  // sit on either side of a limit, such as outfocus 255 and 256. The last number does not fit in
  // 32 bits and must be refused, not wrapped.
  for (const Case& c : {Case{"rotation=1", true, Key::Rotation, 1},
                        Case{"rotation=270", true, Key::Rotation, 3},
                        Case{"rotation=4", false, {}, 0},
                        Case{"rotation=45", false, {}, 0},
                        Case{"report-mode=button", true, Key::ReportMode, 3},
                        Case{"report-mode=1", true, Key::ReportMode, 1},
                        Case{"report-mode=fast", false, {}, 0},
                        Case{"sounds=on", true, Key::Sounds, 1},
                        Case{"right-click=off", true, Key::RightClick, 0},
                        Case{"up-sound=maybe", false, {}, 0},
                        Case{"sensitivity=4", true, Key::Sensitivity, 4},
                        Case{"sensitivity=5", false, {}, 0},
                        Case{"right-click-time=400", true, Key::RightClickTime, 400},
                        Case{"right-click-time=1273", false, {}, 0},
                        Case{"outfocus=255", true, Key::Outfocus, 255},
                        Case{"outfocus=256", false, {}, 0},
                        Case{"measure-time=-1", false, {}, 0},
                        Case{"double-click-speed=10", true, Key::DoubleClickSpeed, 10},
                        Case{"double-click-area=7", false, {}, 0},
                        Case{"brightness=3", false, {}, 0},
                        Case{"rotation", false, {}, 0},
                        Case{"rotation=", false, {}, 0},
                        Case{"infocus=99999999999", false, {}, 0}}) {
    std::string error;
    const auto a = parseAssignment(c.text, error);
    // Has to be fatal: an unexpected empty result would leave nothing to compare below.
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) {
      // A refusal must come with a message, since that is what the user gets to see.
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(a->key, c.key) << c.text;
    EXPECT_EQ(a->value, c.value) << c.text;
  }
}

TEST(TpxctlValuesTest, FramesAndRepliesAsText) {
  // "SP991E05" has exactly eight characters, the longest frame allowed; the first bad text after
  // the empty one has nine, and the last two contain control characters.
  for (const char* ok : {"Z", "GP9E", "SP991E05"}) EXPECT_TRUE(isFrameText(ok)) << ok;
  for (const char* bad : {"", "SP991E050", "A\x01", "\x7f"}) EXPECT_FALSE(isFrameText(bad)) << bad;
  // The zero byte in the middle must not end the text; having no short name here, it is shown as
  // <00>.
  const std::vector<uint8_t> reply = {0x01, 'T', 'P', 'X', 0x00, 0x0D};
  EXPECT_EQ(readableBytes(reply), "<SOH>TPX<00><CR>");
  EXPECT_EQ(hexBytes(reply), "01 54 50 58 00 0D");
  EXPECT_EQ(rotationText(1), "1 (90 degrees)");
  EXPECT_EQ(std::string(reportModeName(2)), "drawing");
}

}  // namespace
}  // namespace tpx::tpxctl
