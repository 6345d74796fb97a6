// Requests to the legacy virtual device reach slot 0 in the serial control device's terms.
#include <gtest/gtest.h>

#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"
#include "virtual_device_input.h"

namespace tpx::driver {
namespace {

namespace pc = tpx::protocol;

// Each row is a function number, the input given and the input expected. Codes that address a slot
// gain a leading 0; device-wide ones come back byte for byte.
TEST(VirtualDeviceInputTest, SlotCodesGetSlotZerosByteAndDeviceWideCodesStayAsTheyAre) {
  struct Case {
    uint32_t function;
    std::vector<uint8_t> in, out;
  };
  for (const Case& c : {
           Case{pc::kSetRotation, {2}, {0, 2}},
           Case{pc::kGetReportMode, {}, {0}},
           Case{pc::kChangeComPort, {4, 0, 0, 0, 0x80, 0x25, 0, 0}, {0, 4, 0, 0, 0, 0x80, 0x25, 0, 0}},
           Case{pc::kSetManualRightClick, {1}, {1}},
           Case{pc::kSetManualRightEvent, {5, 0, 0, 0}, {5, 0, 0, 0}},
           Case{pc::kSaveCalibrationData, std::vector<uint8_t>(24, 7),
                [] {
                  // 24 bytes are six 32-bit readings already, so only the slot byte is added; the
                  // 12-byte packed form has its own test below.
                  std::vector<uint8_t> v{0};
                  v.insert(v.end(), 24, 7);
                  return v;
                }()},
       }) {
    EXPECT_EQ(slotZeroInput(pc::touchCode(c.function), c.in), c.out) << c.function;
  }
  EXPECT_EQ(slotZeroInput(0x12345678u, std::vector<uint8_t>{9}), std::vector<uint8_t>{9});  // no such code
}

TEST(VirtualDeviceInputTest, PackedCalibrationWordsAreSpreadIntoSixReadings) {
  // Each word holds two readings: 0x0F800080 splits into 0x0F80 = 3968 and 0x0080 = 128.
  std::vector<uint8_t> packed;
  for (uint32_t word : {0x0F800080u, 0x08000F80u, 0x00800800u}) pc::appendU32(packed, word);
  const auto out = slotZeroInput(pc::touchCode(pc::kSaveCalibrationData), packed);
  // One slot byte plus six 4-byte values. This is an ASSERT because the reads below go as far as
  // byte 24.
  ASSERT_EQ(out.size(), 25u);
  EXPECT_EQ(out[0], 0);
  const std::vector<int32_t> expected = {3968, 128, 2048, 3968, 128, 2048};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pc::readI32(out, 1 + 4 * i), expected[i]) << i;
}

}  // namespace
}  // namespace tpx::driver
