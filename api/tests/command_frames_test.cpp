/*
 * Checks how command frames are built and how the bytes read back are judged. Setting one byte of
 * a two-byte parameter needs the digits reported before, because the frame carries both bytes;
 * replies are recognised at the end of what was read, so report bytes may precede them.
 */
#include "command_frames.h"

#include <gtest/gtest.h>

namespace tpx::api {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(CommandFramesTest, FramesAreSohTextCr) {
  EXPECT_EQ(frame("Z"), (std::vector<uint8_t>{0x01, 0x5A, 0x0D}));
  EXPECT_EQ(getParameterFrame("9C"), (std::vector<uint8_t>{0x01, 'G', 'P', '9', 'C', 0x0D}));
}

// The flag true selects the first two digits, false the last two. 200 is 0xC8, so "12AB" becomes
// "12C8". New digits are written in upper case, while kept ones stay as reported, as "ab" does in
// "ab00".
TEST(CommandFramesTest, SetFrameKeepsTheOtherByteAsReported) {
  struct Case {
    ParameterByte which;
    uint8_t value;
    const char* current;
    const char* frameText;
  };
  for (const Case& c : {Case{{"99", true}, 0x1E, "0A05", "SP991E05"}, Case{{"9B", false}, 200, "12AB", "SP9B12C8"},
                        Case{{"02", true}, 0x7D, "7d00", "SP027D00"}, Case{{"9D", false}, 0, "ab12", "SP9Dab00"}}) {
    const ParameterDigits d{c.current[0], c.current[1], c.current[2], c.current[3]};
    EXPECT_EQ(setParameterFrame(c.which, c.value, d), frame(c.frameText)) << c.frameText;
  }
}

// A lone leading digit counts as the units, so '7' and 'x' give 0x07, not 0x70; a bad first
// character gives 0 whatever follows.
TEST(CommandFramesTest, HexBytesEndAtTheFirstNonDigit) {
  struct Case {
    char a, b;
    uint8_t value;
  };
  for (const Case& c : {Case{'0', 'A', 0x0A}, Case{'f', 'F', 0xFF}, Case{'7', 'x', 0x07}, Case{'x', '1', 0},
                        Case{'G', '0', 0}, Case{'9', '9', 0x99}})
    EXPECT_EQ(readHexByte(c.a, c.b), c.value) << c.a << c.b;
  const ParameterDigits d{'7', 'F', 'x', '1'};
  EXPECT_EQ(parameterByte({"99", true}, d), 0x7F);
  EXPECT_EQ(parameterByte({"99", false}, d), 0);
}

TEST(CommandFramesTest, RepliesAreJudgedOnTheirTail) {
  struct Case {
    std::string read;
    bool value, ack, lenient;
  };
  // The literals are split after \x01 because a hex escape swallows every hex digit behind it, and
  // "0A05" would become part of the escape. In the accepted lenient cases the "0" is the last byte
  // but one; the two-byte "0\r" still fails.
  for (const Case& c : {
           Case{"\x01"
                "0A05\r",
                true, false, false},
           Case{std::string("\xC0\x10\x20\x30\x40\x01"
                            "0A05\r",
                            11),
                true, false, false},  // report first
           Case{"\x01"
                "0\r",
                false, true, true},
           Case{std::string("\xC0\x10\x20\x30\x40\x01"
                            "0\r",
                            8),
                false, true, true},
           Case{"\x01"
                "1\r",
                false, false, false},        // refused
           Case{"x0y", false, false, true},  // the lenient rule looks at one byte
           Case{"\x01"
                "0A05",
                false, false, true},  // no CR; the lenient rule sees its "0"
           Case{"0\r", false, false, false},
           Case{"", false, false, false},
       }) {
    EXPECT_EQ(judgeParameterValue(bytes(c.read)).has_value(), c.value) << c.read;
    EXPECT_EQ(isAcknowledgement(bytes(c.read)), c.ack) << c.read;
    EXPECT_EQ(isLenientAcknowledgement(bytes(c.read)), c.lenient) << c.read;
  }
  const auto digits =
      judgeParameterValue(bytes("junk\x01"
                                "12AB\r"));
  ASSERT_TRUE(digits);
  EXPECT_EQ(std::string(digits->begin(), digits->end()), "12AB");
}

}  // namespace
}  // namespace tpx::api
