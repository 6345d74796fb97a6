/*
 * Puts the same replies before all four acknowledgement judges, so that each row shows where they
 * differ: at the end, just before the end, at the start, or on the second byte alone.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "tpx/protocol/controller_reply.h"

namespace tpx::protocol {
namespace {

// The view is made from a plain literal and would end at a zero byte, so the cases contain none.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ControllerReplyTest, EachJudgeLooksWhereItsExchangesFindTheReply) {
  struct Case {
    std::string_view read;
    bool atEnd, beforeEnd, atStart, second;
  };
  // A touch report's bytes may stand before a reply; a refusal carries '1'.
  for (const Case& c : {
           // The literal is split after \x01 because a hex escape takes every hex digit that
           // follows, and would swallow the '0'.
           Case{"\x01"
                "0\r",
                true, true, true, true},
           Case{"\xC0\x12\x34\x05\x06\x01"
                "0\r",
                true, true, false, false},
           Case{"\x01"
                "1\r",
                false, false, false, false},
           Case{"\x01"
                "0\rxx",
                false, false, true, true},
           Case{"x0y", false, true, false, true},
           Case{"\x01"
                "0",
                false, false, false, true},
           Case{"0\r", false, false, false, false},
           Case{"", false, false, false, false},
       }) {
    const auto r = bytes(c.read);
    EXPECT_EQ(acknowledgedAtEnd(r), c.atEnd) << testing::PrintToString(r);
    EXPECT_EQ(acknowledgedBeforeEnd(r), c.beforeEnd) << testing::PrintToString(r);
    EXPECT_EQ(acknowledgedAtStart(r), c.atStart) << testing::PrintToString(r);
    EXPECT_EQ(secondByteAccepts(r), c.second) << testing::PrintToString(r);
  }
}

}  // namespace
}  // namespace tpx::protocol
