/*
 * Feeds message files to readMessageFile() as strings and checks the font factor and the six
 * messages that come out, or the empty result for a file with too few lines. The built-in texts of
 * the two tools and the countdown line are checked here too.
 */
#include "message_file.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tpx::tools {
namespace {

// The stream lives only for this call, while the result holds its own strings.
std::optional<Messages> read(const std::string& text) {
  std::istringstream in(text);
  return readMessageFile(in);
}

const std::string kSixLines = "one\ntwo\nthree\nfour\nfive\nsix\n";

// 1 to 8 are taken as they are. Above that the factor becomes 2, even for a number too large for
// an int, while 0 and negative numbers give the default.
TEST(MessageFile, FontFactor) {
  struct Case {
    std::string first;
    int factor;
  };
  for (const Case& c :
       {Case{"12", 2}, Case{"9", 2}, Case{"8", 8}, Case{"5", 5}, Case{"1", 1}, Case{"0", kDefaultFontFactor},
        Case{"-4", kDefaultFontFactor}, Case{"99999999999999999999", 2}}) {
    const auto m = read(c.first + "\n" + kSixLines);
    ASSERT_TRUE(m) << c.first;
    EXPECT_EQ(m->fontFactor, c.factor) << c.first;
    EXPECT_EQ(m->text[0], "one") << c.first;
    EXPECT_EQ(m->text[5], "six") << c.first;
  }
}

// Blank lines and indentation before the first message go with the number. The carriage return
// after "one" is dropped, and the last line counts without a line end.
TEST(MessageFile, TheNumberSwallowsTheWhiteSpaceAfterIt) {
  const auto m = read("4\n\n\n   one\r\ntwo\nthree\nfour\nfive\nsix");  // no line end after the last
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, (std::array<std::string, 6>{"one", "two", "three", "four", "five", "six"}));
}

// "Touch" becomes message 0 and pushes the others down by one, so "five" is the last and "six" is
// ignored.
TEST(MessageFile, AFirstItemThatIsNoNumberKeepsTheDefaultAndStartsTheMessages) {
  const auto m = read("Touch\n" + kSixLines);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fontFactor, kDefaultFontFactor);
  EXPECT_EQ(m->text[0], "Touch");
  EXPECT_EQ(m->text[5], "five");
}

TEST(MessageFile, TooFewLinesIsTheFormatErrorAndLinesAfterTheSixthAreIgnored) {
  EXPECT_FALSE(read("3\none\ntwo\nthree\nfour\nfive\n"));
  EXPECT_FALSE(read(""));
  EXPECT_FALSE(read("3"));
  const auto m = read("3\n" + kSixLines + "seven\neight\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text[5], "six");
}

// 200 characters make two messages, 127 and 73 long. The split uses up one of the six places, so
// five lines are enough here.
TEST(MessageFile, ALineLongerThan127CharactersIsSplitIntoTheNextMessage) {
  const std::string longLine(200, 'a');
  auto m = read("3\n" + longLine + "\ntwo\nthree\nfour\nfive\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text[0], std::string(127, 'a'));
  EXPECT_EQ(m->text[1], std::string(73, 'a'));
  EXPECT_EQ(m->text[2], "two");
  EXPECT_EQ(m->text[5], "five");
  // Exactly 127 characters fill the buffer; the line end alone is the next message.
  m = read("3\n" + std::string(127, 'b') + "\ntwo\nthree\nfour\nfive\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text[0], std::string(127, 'b'));
  EXPECT_EQ(m->text[1], "");
  EXPECT_EQ(m->text[5], "five");
  for (const auto& t : m->text) EXPECT_LE(t.size(), kMessageChars);
}

// Six good lines follow the blanks, but they lie beyond the byte limit, so the file counts as too
// short.
TEST(MessageFile, AnEndlessFileIsReadOnlySoFar) {
  std::string spaces(kMaxMessageFileBytes + 10, ' ');
  EXPECT_FALSE(read("3" + spaces + kSixLines));
}

TEST(MessageFile, BuiltInTextsDifferOnlyInTheFourthMessage) {
  const Messages a = builtInMessages(Tool::Anchora), l = builtInMessages(Tool::Linear);
  EXPECT_EQ(a.fontFactor, 3);
  EXPECT_EQ(a.text[0], "Touch the flash point until change to yellow, then lift.");
  EXPECT_EQ(a.text[3], "Wait until timeout to abort calibrating.");
  EXPECT_EQ(l.text[3], "Wait until timeout to abort executing.");
  for (int i : {0, 1, 2, 4, 5}) EXPECT_EQ(a.text[static_cast<size_t>(i)], l.text[static_cast<size_t>(i)]);
  EXPECT_STREQ(messageFileName(Tool::Anchora), "msg_3p_calib.txt");
  EXPECT_STREQ(messageFileName(Tool::Linear), "msg_linear.txt");
}

// 127 characters and " 21" would make 130, so the text is cut and the number stays whole.
TEST(MessageFile, TheCountdownLineKeepsItsNumberWithinALine) {
  EXPECT_EQ(countdownLine("Timeout Count:", 21), "Timeout Count: 21");
  const std::string line = countdownLine(std::string(127, 'x'), 21);
  EXPECT_EQ(line.size(), kMessageChars);
  EXPECT_EQ(line.substr(line.size() - 3), " 21");
}

}  // namespace
}  // namespace tpx::tools
