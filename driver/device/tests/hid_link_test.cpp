// The HID link against a far end that sends whatever it likes: reports that are none are
// dropped (and said once) while the stream goes on, a report's bytes are read in the
// slot's pieces, a long frame goes out in several reports, and the far end closing is a
// hang-up.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <numeric>
#include <vector>

#include "hid_link.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/hid_report.h"

namespace tpx::driver {
namespace {

namespace report = protocol::hid;
using namespace std::chrono_literals;

// The link under test owns one end of a socket pair and the test the other, far. SOCK_SEQPACKET
// keeps message boundaries, so each send reaches the link as one report, whatever its length.
class HidLinkTest : public ::testing::Test {
 protected:
  UniqueFd far;
  std::unique_ptr<HidLink> link;
  std::vector<std::string> warnings;
  // No test sets this; it fills the first place among the wake-ups that a read is given.
  Event stop{true, false};

  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    far.reset(pair[1]);
    link = std::make_unique<HidLink>(std::make_unique<hid::Device>(UniqueFd(pair[0]), "test-device"),
                                     [this](const std::string& text) { warnings.push_back(text); });
  }
  void send(const std::vector<uint8_t>& message) {
    ASSERT_EQ(::send(far.get(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
  }
  void sendInput(const std::vector<uint8_t>& bytes) {
    const auto r = report::packReport(report::kInputReportId, bytes);
    send({r.begin(), r.end()});
  }
  // Reads until `count` bytes have come (each read as the slot makes it, 5 at most).
  std::vector<uint8_t> readBytes(size_t count) {
    // The last read may bring more than was asked for, and the surplus is kept, so comparing the
    // result also shows bytes that should not be there. A read that is not Ok ends the loop and
    // leaves the result short.
    std::vector<uint8_t> got;
    const Event* wakeups[] = {&stop};
    while (got.size() < count) {
      uint8_t buf[5];
      const SerialRead r = link->read(buf, wakeups);
      if (r.status != SerialStatus::Ok) break;
      got.insert(got.end(), buf, buf + r.count);
    }
    return got;
  }
};

// After each bad message a good report follows, and the next bytes read must be exactly its two.
// That shows both that nothing of the bad one got through and that the link still reads.
TEST_F(HidLinkTest, ReportsThatAreNoneAreDroppedAndTheStreamGoesOn) {
  std::vector<uint8_t> full(report::kReportSize, 0);
  full[0] = report::kInputReportId;
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
  };
  std::vector<uint8_t> oversized(report::kReportSize + 1, 0), huge(4096, 0);
  oversized[0] = huge[0] = report::kInputReportId;
  // A count of 3 would be fine in itself, so only the length of these two messages is wrong.
  oversized[1] = huge[1] = 3;
  std::vector<uint8_t> pastEnd = full;
  // One more than a report can carry, in a message of the right size: only the count is wrong.
  pastEnd[1] = static_cast<uint8_t>(report::kMaxPayload + 1);
  // A read returns 0 for the empty message just as it does when the far end has closed, so the
  // link has to tell the two apart.
  const Case cases[] = {
      {"empty", {}},
      {"only an ID", {report::kInputReportId}},
      {"an output report", {report::kOutputReportId, 1, 0x55}},
      {"a feature report", {report::kFeatureReportId, 1, 0x55}},
      {"a count past a short report", {report::kInputReportId, 5, 1, 2}},
      {"a count past a full report", pastEnd},
      {"one byte too long", oversized},
      {"far too long", huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    send(c.message);
    sendInput({0xA1, 0xB2});
    EXPECT_EQ(readBytes(2), (std::vector<uint8_t>{0xA1, 0xB2}));
  }
  // Eight bad messages have gone by, and only the first may be spoken of.
  ASSERT_EQ(warnings.size(), 1u) << "said once per link";
  EXPECT_NE(warnings[0].find("test-device"), std::string::npos) << warnings[0];
  // A report cut short after its count, and one carrying nothing, are reports.
  send({report::kInputReportId, 2, 0x11, 0x22});
  send({report::kInputReportId, 0});
  sendInput({0x33});
  // The report with a count of 0 adds nothing, so 0x33 comes straight after 0x22.
  EXPECT_EQ(readBytes(3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(HidLinkTest, AReportsBytesAreReadInTheSlotsPiecesAndInOrder) {
  // One full report and one of 12 bytes, which takes more than two reads of 5. The bytes count up
  // from 1, so a lost or swapped piece shows.
  std::vector<uint8_t> stream(report::kMaxPayload + 12);
  std::iota(stream.begin(), stream.end(), uint8_t{1});
  sendInput({stream.begin(), stream.begin() + report::kMaxPayload});
  sendInput({stream.begin() + report::kMaxPayload, stream.end()});
  EXPECT_EQ(readBytes(stream.size()), stream);
}

TEST_F(HidLinkTest, AFrameLongerThanAReportGoesOutInSeveral) {
  // Two full payloads and 7 bytes over, hence the three sizes expected below.
  std::vector<uint8_t> frame(report::kMaxPayload * 2 + 7);
  std::iota(frame.begin(), frame.end(), uint8_t{0x20});
  ASSERT_EQ(link->write(frame, 1s), status::kSuccess);
  std::vector<uint8_t> carried;
  for (size_t expected : {report::kMaxPayload, report::kMaxPayload, size_t{7}}) {
    // One byte more than a report, so that one sent too long is seen as such and not cut to the
    // right size.
    uint8_t buf[report::kReportSize + 1];
    // The write has returned, so the reports must already be waiting; with MSG_DONTWAIT a missing
    // one gives -1 instead of hanging the test.
    const ssize_t n = ::recv(far.get(), buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_EQ(n, static_cast<ssize_t>(report::kReportSize)) << "every report is whole";
    const auto payload =
        report::reportPayload(report::kOutputReportId, std::span<const uint8_t>(buf, report::kReportSize));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), expected);
    carried.insert(carried.end(), payload->begin(), payload->end());
  }
  EXPECT_EQ(carried, frame);
}

TEST_F(HidLinkTest, AWakeUpStopsTheReadAndTheFarEndClosingIsAHangUp) {
  Event restore(true, false);
  const Event* wakeups[] = {&stop, &restore};
  uint8_t buf[5];
  // Set before the read, so no second thread is needed to wake it. The read names the event by its
  // place in the list, here 1.
  restore.set();
  SerialRead r = link->read(buf, wakeups);
  EXPECT_EQ(r.status, SerialStatus::Stopped);
  EXPECT_EQ(r.event, 1);
  // Left set, it could stop the next read before that read sees the hang-up.
  restore.reset();
  far.reset();
  r = link->read(buf, wakeups);
  EXPECT_EQ(r.status, SerialStatus::NotConnected);
  EXPECT_EQ(link->write(std::vector<uint8_t>{1}, 1s), status::kDeviceNotConnected);
}

}  // namespace
}  // namespace tpx::driver
