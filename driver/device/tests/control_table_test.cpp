// The control-code table against the driver: every row is served with the lengths it
// gives, nothing without a row is served, and the fuzzer's seeds follow the rows.
#include <sys/eventfd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "control_fuzz_input.h"
#include "device_fixture.h"

namespace tpx::driver {
namespace {

using testing::DeviceFixture;

// The shortest input the row allows, for slot `device`, with arguments the code accepts.
std::vector<uint8_t> minimalInput(const ControlCode& row, uint8_t device) {
  // The bytes are zero but for the arguments set below. Writing in[0] needs a row that is not
  // device-wide to have a minInput of at least 1, and kChangeComPort one of at least 2.
  std::vector<uint8_t> in(row.minInput, 0);
  if (!row.deviceWide) in[0] = device;
  if (row.function == kChangeComPort) in[1] = 3;  // COM3, the port slot 0 already has
  return in;
}

// The two statuses that count as a refusal here. Any other failure passes as served, since zeroed
// arguments may mean nothing to a code although their length is right.
bool refused(uint32_t st) { return st == status::kBufferTooSmall || st == status::kInvalidDeviceRequest; }

// Tries both sides of each limit a row gives. With a minInput of 3, for example, 3 bytes must be
// accepted and 2 refused with kBufferTooSmall.
TEST_F(DeviceFixture, EveryRowIsServedWithTheLengthsItGives) {
  startAll();
  // One event serves every row: FdEvents hands out a duplicate each time, so this descriptor stays
  // open through the loop.
  UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  for (const ControlCode& row : kControlCodes) {
    SCOPED_TRACE(std::string(row.name));
    if (!device->portOpen(0)) device->openPort(0);  // again after CLOSE_COM_PORT
    const std::vector<int> fds = row.eventField != kNoEventField ? std::vector<int>{event.get()} : std::vector<int>{};
    std::vector<uint8_t> in = minimalInput(row, 0);
    // At least one byte of room, even where the row needs none. A row with a maxOutput of 0 would
    // be refused at this length.
    const uint32_t room = std::max(row.minOutput, 1u);

    const Completion accepted = ioctl(row.function, in, room, fds);
    EXPECT_FALSE(refused(accepted.status)) << std::hex << accepted.status;
    if (row.minInput > 0) {
      // A slot's code without even its device number is an invalid request.
      const uint32_t expected =
          !row.deviceWide && row.minInput == 1 ? status::kInvalidDeviceRequest : status::kBufferTooSmall;
      EXPECT_EQ(ioctl(row.function, {in.begin(), in.end() - 1}, room, fds).status, expected);
    }
    // Without this test a minOutput of 0 would wrap round to the largest uint32_t.
    if (row.minOutput > 0) {
      EXPECT_EQ(ioctl(row.function, in, row.minOutput - 1, fds).status, status::kBufferTooSmall);
    }
    if (row.maxInput != kNoLimit) {
      std::vector<uint8_t> longest = in;
      // Padding at the end keeps the device number and arguments in front, so only the length
      // differs from the accepted request.
      longest.resize(row.maxInput, 0);
      EXPECT_FALSE(refused(ioctl(row.function, longest, room, fds).status));
      longest.push_back(0);
      EXPECT_EQ(ioctl(row.function, longest, room, fds).status, status::kBufferTooSmall);
    }
    if (row.maxOutput != kNoLimit) {
      EXPECT_FALSE(refused(ioctl(row.function, in, row.maxOutput, fds).status));
      EXPECT_EQ(ioctl(row.function, in, row.maxOutput + 1, fds).status, status::kBufferTooSmall);
    }
    if (!row.deviceWide) {
      // Slots run from 0 to kSlotCount - 1, so this is the first number past them. It comes last
      // because it spoils the input the checks above share.
      in[0] = kSlotCount;
      EXPECT_EQ(ioctl(row.function, in, room, fds).status, status::kInvalidDeviceRequest);
    }
  }
}

TEST_F(DeviceFixture, NothingOutsideTheTableIsServed) {
  startAll(sim::ReportFormat::FiveByteHighFirst, false);
  std::vector<uint32_t> codes;
  // None of these functions may have a row; one that is given a row has to leave this list.
  for (uint32_t function : {0u, 1u, 2u, 32u, 44u, 63u, 0xFFFu}) codes.push_back(touchCode(function));
  const uint32_t version = touchCode(kGetVersion);
  // The method is the lowest two bits of a control code and the access bits 14 and 15. Both must
  // be clear in the version code, or the OR would give back a code that is served.
  for (uint32_t method : {1u, 2u, 3u}) codes.push_back(version | method);
  for (uint32_t access : {0x4000u, 0x8000u, 0xC000u}) codes.push_back(version | access);
  for (uint32_t deviceType : {0x00u, 0x12u, 0x23u, 0x122u}) codes.push_back(deviceType << 16 | (version & 0xFFFF));
  const std::vector<uint8_t> in(32, 0);
  // The codes go straight to execute, because ioctl builds its code with touchCode and could not
  // send a wrong method, access or device type.
  testing::FdEvents events;
  for (uint32_t code : codes)
    EXPECT_EQ(device->execute(code, in, 32, events).status, status::kInvalidDeviceRequest) << std::hex << code;
}

// The seed named after a row: the row's name without its prefix, in lower case.
std::string seedName(const ControlCode& row) {
  // Cuts by length without looking at the prefix: IOCTL_TOUCH_GET_VERSION would give get_version.
  // A name shorter than the prefix makes substr throw.
  std::string name(row.name.substr(std::string_view("IOCTL_TOUCH_").size()));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Turns kNoLimit into the largest uint32_t, so one comparison serves rows with and without a
// limit.
uint32_t upTo(uint32_t max) { return max == kNoLimit ? UINT32_MAX : max; }

TEST(ControlFuzzSeedsTest, EveryRowHasASeedWithLengthsItAccepts) {
  std::set<std::string> rowSeeds;
  for (const ControlCode& row : kControlCodes) rowSeeds.insert(seedName(row));
  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(TPX_CONTROL_FUZZ_SEEDS)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto request = fuzz::decodeControlFuzzInput(bytes);
    // Ends the whole test at the first seed that does not decode; the files after it are not
    // looked at.
    ASSERT_TRUE(request);
    const ControlCode* row = findControlCode(request->code);
    // Seeds for codes that are refused may have other names, but then their code must have no row.
    if (!rowSeeds.contains(name)) {
      EXPECT_EQ(row, nullptr) << "a seed for a row is named after it";
      continue;
    }
    ASSERT_NE(row, nullptr);
    // Catches a file that is named after one row but carries the code of another.
    EXPECT_EQ(seedName(*row), name);
    EXPECT_GE(request->in.size(), row->minInput);
    EXPECT_LE(request->in.size(), upTo(row->maxInput));
    EXPECT_GE(request->outLength, row->minOutput);
    EXPECT_LE(request->outLength, upTo(row->maxOutput));
    seen.insert(name);
  }
  for (const std::string& name : rowSeeds) EXPECT_TRUE(seen.contains(name)) << "no seed " << name;
}

}  // namespace
}  // namespace tpx::driver
