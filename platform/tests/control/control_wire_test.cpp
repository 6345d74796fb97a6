/*
 * Checks the pure helpers of the control protocol without any socket: building and checking a
 * request message, turning a device name into a socket path, and finding where a request's input
 * carries event handles.
 */
#include "tpx/platform/control/control_wire.h"

#include <gtest/gtest.h>

#include "tpx/testing/sandbox.h"

namespace tpx::wire {
namespace {

TEST(ControlWireTest, RequestsAreCheckedAgainstTheirHeader) {
  const std::vector<uint8_t> input = {0, 1, 2};
  auto m = encodeRequest(0x22001C, input, 1);
  auto h = parseRequest(m);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->code, 0x22001Cu);
  EXPECT_EQ(h->inLength, 3u);
  EXPECT_EQ(h->outLength, 1u);

  // The two cuts fall on either side of the header's end: 11 bytes cannot hold it, while 14 hold
  // it but lose the last of the three input bytes.
  EXPECT_FALSE(parseRequest(std::span(m).first(11)));  // shorter than the header
  EXPECT_FALSE(parseRequest(std::span(m).first(14)));  // shorter than in_len says
  m.push_back(9);
  EXPECT_FALSE(parseRequest(m));                           // longer than in_len says
  EXPECT_FALSE(parseRequest(encodeRequest(1, {}, 4097)));  // out_len above 4096
  EXPECT_TRUE(parseRequest(encodeRequest(1, {}, 4096)));
  // An out_len of 0 leaves the input size, one byte over 4096, as the only reason to refuse.
  std::vector<uint8_t> big(4097);
  EXPECT_FALSE(parseRequest(encodeRequest(1, big, 0)));
}

TEST(ControlWireTest, DeviceNamesMapIntoTheRuntimeFolderOnly) {
  tpx::testing::Sandbox sandbox;
  EXPECT_EQ(deviceSocketPath("\\\\.\\TpxRs232D"), sandbox.runtimeDir() + "/TpxRs232D");
  EXPECT_EQ(deviceSocketPath("\\\\.\\TPX232.VXD"), sandbox.runtimeDir() + "/TPX232.VXD");
  for (const char* bad : {"TpxRs232D", "\\\\.\\", "\\\\.\\..", "\\\\.\\a/b", "\\\\.\\..\\x", "\\\\.\\.hidden"})
    EXPECT_FALSE(deviceSocketPath(bad)) << bad;
}

TEST(ControlWireTest, EventHandleFieldsOfTheCodesThatCarryThem) {
  EXPECT_EQ(eventHandleOffsets(0x220014, true), std::vector<size_t>{1});   // set down event
  EXPECT_EQ(eventHandleOffsets(0x220018, true), std::vector<size_t>{1});   // set up event
  EXPECT_EQ(eventHandleOffsets(0x220014, false), std::vector<size_t>{0});  // no device byte
  // The flag for a leading device byte does not shift this code's offset.
  EXPECT_EQ(eventHandleOffsets(0x2200A4, true), std::vector<size_t>{0});   // manual right event
  EXPECT_TRUE(eventHandleOffsets(0x22001C, true).empty());
  // The low half matches 0x220014, so the upper half of the code counts too.
  EXPECT_TRUE(eventHandleOffsets(0x1B0014, true).empty());
}

}  // namespace
}  // namespace tpx::wire
