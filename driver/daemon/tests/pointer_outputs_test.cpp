/*
 * Checks what leaves the driver when pointer records go to a uinput device or to a text log. A
 * recording fake stands behind UinputOutput, so the first test can compare axis ranges and the
 * exact event order without touching the kernel. The error paths use names that cannot be opened,
 * and the last test sends a click through the real device where the machine allows it.
 */
#include "pointer_outputs.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include "tpx/testing/sandbox.h"

namespace tpx::driver {
namespace {

struct Emitted {
  uint16_t type, code;
  int32_t value;
  bool operator==(const Emitted&) const = default;
};

// UinputOutput takes ownership of the fake, so the recordings live in the test's own vectors and
// stay readable through these pointers. The vectors must outlive the output.
class FakeUinput final : public UinputDevice {
 public:
  std::vector<std::pair<UinputAxis, UinputAxis>>* creates;
  std::vector<Emitted>* events;
  FakeUinput(std::vector<std::pair<UinputAxis, UinputAxis>>* c, std::vector<Emitted>* e) : creates(c), events(e) {}
  bool create(const UinputAxis& x, const UinputAxis& y) override {
    creates->push_back({x, y});
    return true;
  }
  void emit(uint16_t type, uint16_t code, int32_t value) override { events->push_back({type, code, value}); }
};

TEST(UinputOutputTest, AxesSpanTheDisplayTableAndEachRecordIsOneReport) {
  std::vector<std::pair<UinputAxis, UinputAxis>> creates;
  std::vector<Emitted> events;
  UinputOutput out(std::make_unique<FakeUinput>(&creates, &events));
  DisplayTable table{};
  out.displayTableChanged(table);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].first.minimum, 0);
  EXPECT_EQ(creates[0].first.maximum, 65535);
  out.displayTableChanged(table);
  EXPECT_EQ(creates.size(), 1u);  // unchanged: the device stays
  // The second area starts at 65535 and is 65535 wide, so the right edge moves to 65535 + 65535 =
  // 131070 while the height stays 65535.
  table[1] = {65535, 0, 65535, 65535};
  out.displayTableChanged(table);
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[1].first.maximum, 131070);
  EXPECT_EQ(creates[1].second.maximum, 65535);

  out.deliver({0, kMouseMoveAbsolute, kLeftButtonDown, 0, 0, 100, 200, 0});
  // A record without button flags still needs its closing SYN_REPORT: it gives three events where
  // its neighbours give four.
  out.deliver({0, kMouseMoveAbsolute, 0, 0, 0, 110, 210, 0});
  out.deliver({0, kMouseMoveAbsolute, kRightButtonUp, 0, 0, 120, 220, 0});
  const std::vector<Emitted> expected = {
      {EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 200},   {EV_KEY, BTN_LEFT, 1},   {EV_SYN, SYN_REPORT, 0},
      {EV_ABS, ABS_X, 110}, {EV_ABS, ABS_Y, 210},   {EV_SYN, SYN_REPORT, 0}, {EV_ABS, ABS_X, 120},
      {EV_ABS, ABS_Y, 220}, {EV_KEY, BTN_RIGHT, 0}, {EV_SYN, SYN_REPORT, 0},
  };
  EXPECT_EQ(events, expected);
}

TEST(UinputOutputTest, MissingDeviceGivesAClearMessage) {
  std::string error;
  EXPECT_EQ(openUinput("/nonexistent/uinput", error), nullptr);
  EXPECT_NE(error.find("modprobe uinput"), std::string::npos);
}

TEST(RecordOutputTest, WritesOneFlushedLinePerRecord) {
  testing::Sandbox sandbox;
  std::string error;
  auto out = RecordOutput::open(sandbox.path("p.log"), error);
  ASSERT_TRUE(out) << error;
  out->deliver({0, kMouseMoveAbsolute, kRightButtonDown, 0, 0, 32775, 32759, 0});
  // The output is still open here, so the line is found only if deliver flushed it.
  EXPECT_EQ(testing::readFile(sandbox.path("p.log")),
            "mouse unit=0 flags=0x0001 buttons=0x0004 data=0 raw=0 x=32775 y=32759 extra=0\n");
  EXPECT_EQ(RecordOutput::open(sandbox.path("no/such/dir/p.log"), error), nullptr);
}

}  // namespace
}  // namespace tpx::driver

namespace tpx::driver {
namespace {

// Only where /dev/uinput can be written (a build machine may have none).
TEST(UinputLiveTest, CreatesAnInputDeviceTheSystemLists) {
  if (::access("/dev/uinput", W_OK) != 0) GTEST_SKIP() << "/dev/uinput is not usable here";
  std::string error;
  auto device = openUinput("/dev/uinput", error);
  ASSERT_TRUE(device) << error;
  UinputOutput out(std::move(device));
  // This call creates the device, so it has to come before the first record.
  out.displayTableChanged(DisplayTable{});
  out.deliver({0, kMouseMoveAbsolute, kLeftButtonDown, 0, 0, 100, 200, 0});
  out.deliver({0, kMouseMoveAbsolute, kLeftButtonUp, 0, 0, 100, 200, 0});
  // The list is read while the output is alive, because destroying it removes the device.
  EXPECT_NE(testing::readFile("/proc/bus/input/devices").find("tpx serial touch screen"), std::string::npos);
}

}  // namespace
}  // namespace tpx::driver
