// The HID control request byte for byte, its reply judging, and ReadBuffer's pieces.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "fixture_hid.h"
#include "hid_control.h"
#include "tpx/protocol/hid_feature_request.h"
#include "tpx/testing/manual_clock.h"

namespace tpx::api::legacy {
namespace {

using testing::FixtureHid;
using testing::FixtureHidEndpoint;

// The endpoint's feature length is 20, not the default 17, so the tests can see what happens to
// report bytes beyond the request's own 17.
class HidControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hid.add({"/dev/hidraw0", 0x7470, 0x0232}, endpoint);
    device = hid.open("/dev/hidraw0");
    ASSERT_NE(device, nullptr);
  }
  std::shared_ptr<FixtureHidEndpoint> endpoint = std::make_shared<FixtureHidEndpoint>(20);
  FixtureHid hid;
  std::unique_ptr<HidDevice> device;
  tpx::testing::ManualClock clock;
};

TEST_F(HidControlTest, RequestReportCarriesFunctionCountAndInputThenFillerWithinTheFeatureLength) {
  endpoint->answer(27, {1});
  const std::array<uint8_t, 2> in{0xAB, 0xCD};
  std::array<uint8_t, 1> out{};
  // The fixture frames the answer {1} as count 2, echo 27 and one byte, so the result is 1: the
  // echo is not counted.
  ASSERT_EQ(hidControlRequest(*device, clock, 27, in, out), 1u);
  EXPECT_EQ(out[0], 1);
  const auto sent = endpoint->requests();
  ASSERT_EQ(sent.size(), 1u);
  // Four header bytes leave 13 places up to byte 16. Two hold input and eleven hold 0xFF; bytes 17
  // to 19 stay zero.
  const std::vector<uint8_t> expected = {0,    0,    27,   2,    0xAB, 0xCD, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0};
  EXPECT_EQ(sent[0].report, expected);  // 0xFF up to byte 16, the feature length beyond
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(10));
}

TEST_F(HidControlTest, InputOfFourteenBytesIsRefusedWithoutAReport) {
  const std::array<uint8_t, 14> in{};
  std::array<uint8_t, 1> out{};
  EXPECT_FALSE(hidControlRequest(*device, clock, 13, in, out));
  // The size check must come before the write, so the endpoint sees nothing.
  EXPECT_TRUE(endpoint->requests().empty());
  const std::array<uint8_t, 13> most{};
  // Thirteen bytes fill the input area exactly. The result is an optional, so this passes on an
  // answer of zero bytes as well.
  EXPECT_TRUE(hidControlRequest(*device, clock, 13, most, out));
}

// A reply is accepted when its count lies from 1 to 16, the function matches and the counted bytes
// are present. The number of answer bytes is the count less one, then limited by the output.
TEST_F(HidControlTest, RepliesAreJudgedOnTheirCountAndEcho) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    std::optional<uint32_t> count;
    std::vector<uint8_t> out;
  };
  // The case above 16 carries its full 17 counted bytes, so the range check alone must refuse it.
  // The last case counts 5 but has three bytes after the count.
  const std::vector<Case> cases = {
      {"two answer bytes", {0, 3, 7, 0x11, 0x22}, 2, {0x11, 0x22, 0}},
      {"no answer bytes", {0, 1, 7}, 0, {0, 0, 0}},
      {"count 0", {0, 0, 7, 0x11}, std::nullopt, {0, 0, 0}},
      {"count above 16",
       {0, 17, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       std::nullopt,
       {0, 0, 0}},
      {"another function echoed", {0, 2, 8, 0x11}, std::nullopt, {0, 0, 0}},
      {"more than asked for: cut to the output", {0, 5, 7, 1, 2, 3, 4}, 3, {1, 2, 3}},
      {"shorter than its count", {0, 5, 7, 1, 2}, std::nullopt, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    endpoint->replyAsIs(c.reply);
    std::array<uint8_t, 3> out{};
    EXPECT_EQ(hidControlRequest(*device, clock, 7, {}, out), c.count) << c.what;
    // A refused reply must leave the output at its zeros.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.out) << c.what;
  }
}

TEST_F(HidControlTest, AFailedWriteReadsNothing) {
  endpoint->failWrites(true);
  std::array<uint8_t, 1> out{};
  EXPECT_FALSE(hidControlRequest(*device, clock, 7, {}, out));
  // The 10 ms wait belongs between write and read, so a failed write skips it.
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(0));
}

TEST_F(HidControlTest, ReadBufferAsksInPiecesOfFourteenAndStopsAtAShortOne) {
  std::vector<uint8_t> waiting(40);
  for (size_t i = 0; i < waiting.size(); ++i) waiting[i] = static_cast<uint8_t>(i + 1);
  endpoint->setController([&](const std::string&) { return waiting; });
  const std::array<uint8_t, 3> frame{1, 'Z', 13};
  // The write puts the controller's 40 bytes into the endpoint's buffer, ready for the reads
  // below.
  ASSERT_TRUE(hidControlRequest(*device, clock, 13, frame, {}));

  std::array<uint8_t, 30> buffer{};
  EXPECT_EQ(hidReadBuffer(*device, clock, buffer), 30u);
  std::vector<uint8_t> asked;
  for (const auto& r : endpoint->requestsOf(14)) asked.push_back(r.input().at(0));
  // The last piece asks for the remaining 2 and not 14, which leaves the other 10 bytes in the
  // endpoint.
  EXPECT_EQ(asked, (std::vector<uint8_t>{14, 14, 2}));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()),
            std::vector<uint8_t>(waiting.begin(), waiting.begin() + 30));

  // 10 bytes are left: the first piece comes back short and ends the read.
  std::array<uint8_t, 30> rest{};
  EXPECT_EQ(hidReadBuffer(*device, clock, rest), 10u);
  // Three requests came from the first read and one from this one.
  EXPECT_EQ(endpoint->requestsOf(14).size(), 4u);
}

}  // namespace
}  // namespace tpx::api::legacy
