/*
 * Runs the controller exchange against a fake line that records each call as text, so that the
 * order of flush, write, wait and read can be compared in one piece. A test first scripts the fake
 * with replies, a waiting count or a failure, then runs one rule and checks the outcome together
 * with the log. The judge passed to a run decides whether a reply ends the attempts, and some
 * tests use it to record what it was shown.
 */
#include "tpx/protocol/controller_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_reply.h"

namespace tpx::protocol {
namespace {

using namespace std::chrono_literals;

// A line that logs each step and answers each read with the next scripted reply.
class ScriptedLine final : public ControllerLine {
 public:
  std::vector<std::string> log;
  std::deque<std::vector<uint8_t>> replies;  // one per read; none left: nothing read
  uint32_t waitingBytes = 0;
  bool takesFrames = true;
  // The number of waits that pass before one is cut short: with 1, the first wait returns true and
  // the second false; with 0, the first is already cut.
  int waitsBeforeAbandon = -1;  // negative: never abandoned

  void flush() override { log.push_back("flush"); }
  bool write(std::span<const uint8_t> frame) override {
    // Drops the framing byte at each end, so the log shows only the command, such as "write R".
    // The frame must hold at least two bytes for this range to be valid.
    log.push_back("write " + std::string(frame.begin() + 1, frame.end() - 1));
    return takesFrames;
  }
  bool wait(ExchangeWait d) override {
    log.push_back("wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
    return waitsBeforeAbandon < 0 || waitsBeforeAbandon-- > 0;
  }
  uint32_t waiting() override {
    log.push_back("waiting");
    return waitingBytes;
  }
  uint32_t read(std::span<uint8_t> into) override {
    log.push_back("read " + std::to_string(into.size()));
    if (replies.empty()) return 0;
    const auto r = replies.front();
    replies.pop_front();
    // Copies no more than the room given: a 4-byte reply to a 2-byte read stores 2 bytes, yet the
    // call still returns 4.
    std::copy_n(r.begin(), std::min(r.size(), into.size()), into.begin());
    // What the driver says it returned, which may claim more than the room.
    return static_cast<uint32_t>(r.size());
  }
};

// Replies carry the same framing as commands, so the command encoder builds them too.
const std::vector<uint8_t> kAck = commandFrame("0");
const std::vector<uint8_t> kRefusal = commandFrame("1");

// Judges only the bytes read, not the whole area, whose zero padding would otherwise stand at the
// end.
bool atEnd(Reply r) { return acknowledgedAtEnd(r.read); }

TEST(ControllerExchangeTest, AttemptsFlushWriteWaitReadUntilTheJudgeAccepts) {
  ScriptedLine line;
  line.replies = {kRefusal, kAck};
  ControllerExchange exchange(line);
  // Four attempts are allowed but the second reply is accepted, so the log must stop after two
  // rounds. The reply is then the 3 bytes of the acknowledgement, not the 8 of the area.
  const ExchangeRule rule{.attempts = 4, .wait = 50ms, .area = 8, .count = 8};
  EXPECT_EQ(exchange.run(commandFrame("R"), rule, atEnd), ExchangeOutcome::Accepted);
  EXPECT_EQ(line.log, (std::vector<std::string>{"flush", "write R", "wait 50", "read 8", "flush", "write R", "wait 50",
                                                "read 8"}));
  EXPECT_EQ(std::vector<uint8_t>(exchange.reply().begin(), exchange.reply().end()), kAck);
}

TEST(ControllerExchangeTest, RefusedAfterTheLastAttemptAndAbandonedWhenAWaitIsCutShort) {
  ScriptedLine refused;
  ControllerExchange a(refused);
  // Without the flush, each attempt logs only write, wait and read. No replies are scripted for
  // the first line, so all three reads return nothing and the run is refused.
  const ExchangeRule rule{.attempts = 3, .wait = 200ms, .area = 3, .count = 3, .flushFirst = false};
  EXPECT_EQ(a.run(commandFrame("CR"), rule, atEnd), ExchangeOutcome::Refused);
  EXPECT_EQ(refused.log, (std::vector<std::string>{"write CR", "wait 200", "read 3", "write CR", "wait 200", "read 3",
                                                   "write CR", "wait 200", "read 3"}));

  ScriptedLine stopped;
  stopped.waitsBeforeAbandon = 1;
  // The acknowledgement is queued for the second attempt, but the wait before its read is cut
  // short, so it can't turn the outcome into Accepted.
  stopped.replies = {kRefusal, kAck};
  ControllerExchange b(stopped);
  EXPECT_EQ(b.run(commandFrame("MS"), rule, atEnd), ExchangeOutcome::Abandoned);
  // The cut-short wait reads nothing.
  EXPECT_EQ(stopped.log, (std::vector<std::string>{"write MS", "wait 200", "read 3", "write MS", "wait 200"}));
}

TEST(ControllerExchangeTest, EachAttemptJudgesAClearedAreaAndNoMoreThanItAskedFor) {
  ScriptedLine line;
  // The second reply is shorter: the first one's bytes must not show through.
  line.replies = {{'x', '0', 'y', 'z'}, {'a'}};
  ControllerExchange exchange(line);
  std::vector<std::vector<uint8_t>> areas, reads;
  // The area is larger than the count on purpose: the first reply claims 4 bytes, but 2 were asked
  // for, so the judge sees 2 read and zeros in the rest of the area.
  const ExchangeRule rule{.attempts = 2, .wait = 50ms, .area = 4, .count = 2};
  exchange.run(commandFrame("R"), rule, [&](Reply r) {
    areas.emplace_back(r.area.begin(), r.area.end());
    reads.emplace_back(r.read.begin(), r.read.end());
    return false;
  });
  EXPECT_EQ(areas, (std::vector<std::vector<uint8_t>>{{'x', '0', 0, 0}, {'a', 0, 0, 0}}));
  EXPECT_EQ(reads, (std::vector<std::vector<uint8_t>>{{'x', '0'}, {'a'}}));
}

TEST(ControllerExchangeTest, ReadsWhatWaitsUpToTheAreaAndFlushesAnOverflowWhenTheRuleSaysSo) {
  struct Case {
    ReplyRead read;
    uint32_t waiting;
    std::vector<std::string> log;
  };
  for (const Case& c : {
           // Waiting caps the read at the area, so 300 becomes 255. WaitingOrFlush still reads
           // 254, but a count that reaches the area of 255 is flushed instead of read.
           Case{ReplyRead::Waiting, 6, {"flush", "write GP9E", "wait 50", "waiting", "read 6"}},
           Case{ReplyRead::Waiting, 300, {"flush", "write GP9E", "wait 50", "waiting", "read 255"}},
           // Nothing waiting: no read is sent.
           Case{ReplyRead::Waiting, 0, {"flush", "write GP9E", "wait 50", "waiting"}},
           Case{ReplyRead::WaitingOrFlush, 254, {"flush", "write GP9E", "wait 50", "waiting", "read 254"}},
           Case{ReplyRead::WaitingOrFlush, 255, {"flush", "write GP9E", "wait 50", "waiting", "flush"}},
       }) {
    ScriptedLine line;
    line.waitingBytes = c.waiting;
    ControllerExchange exchange(line);
    const ExchangeRule rule{.attempts = 1, .wait = 50ms, .area = 255, .read = c.read};
    EXPECT_EQ(exchange.run(commandFrame("GP9E"), rule, atEnd), ExchangeOutcome::Refused);
    EXPECT_EQ(line.log, c.log) << c.waiting;
    // The count is kept as the line gave it, before the cap: 300 stays 300 although only 255 were
    // asked for.
    EXPECT_EQ(exchange.lastWaiting(), c.waiting);
  }
}

TEST(ControllerExchangeTest, AFrameTheLineDidNotTakeEndsAnExchangeThatNeedsIt) {
  for (bool mustTake : {false, true}) {
    ScriptedLine line;
    line.takesFrames = false;
    line.replies = {kAck};
    ControllerExchange exchange(line);
    const ExchangeRule rule{.attempts = 1, .wait = 50ms, .area = 10, .count = 10, .writeMustTake = mustTake};
    EXPECT_EQ(exchange.run(commandFrame("GP9E"), rule, atEnd),
              mustTake ? ExchangeOutcome::Refused : ExchangeOutcome::Accepted);
    // Two entries are the flush and the write; four add the wait and the read, which find the
    // scripted acknowledgement even though the write reported failure.
    EXPECT_EQ(line.log.size(), mustTake ? 2u : 4u);
  }
}

TEST(ControllerExchangeTest, SendWritesAndWaitsWithoutReading) {
  ScriptedLine line;
  // Cuts the first wait short, which makes send return false although the frame has already been
  // written.
  line.waitsBeforeAbandon = 0;
  ControllerExchange exchange(line);
  EXPECT_FALSE(exchange.send(commandFrame("Z"), 30ms));
  EXPECT_EQ(line.log, (std::vector<std::string>{"write Z", "wait 30"}));
}

}  // namespace
}  // namespace tpx::protocol
