// The HID seam: the identifier list of the store, the simulated transport's listing, and a
// simulated device's port carrying its byte stream in reports both ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tpx/platform/hid/hid.h"
#include "tpx/platform/hid/hidraw.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/hid_report.h"
#include "tpx/testing/sandbox.h"

namespace tpx::hid {
namespace {

namespace report = protocol::hid;
using namespace std::chrono_literals;

// Words are separated by spaces, tabs or commas, and each is two hexadecimal numbers joined by a
// colon. Parsing stops at the first word that doesn't fit, but the identifiers read before it stay
// in the list.
TEST(HidIdsTest, ListsAreReadWordByWordAndTheFirstBadWordIsNamed) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<UsbId> ids;
    const char* bad;
  };
  // 10000 is one more than the largest 16-bit value, ffff. The sign and the 0x prefix are forms
  // that the C library's number parsing accepts, so these cases pin down that they are refused
  // here.
  const Case cases[] = {
      {"", true, {}, ""},
      {"  , ", true, {}, ""},
      {"04d8:0c02", true, {{0x04d8, 0x0c02}}, ""},
      {"04D8:0C02,1234:5678", true, {{0x04d8, 0x0c02}, {0x1234, 0x5678}}, ""},
      {"1:2 \tffff:ffff", true, {{1, 2}, {0xffff, 0xffff}}, ""},
      {"04d8:0c02 usb", false, {{0x04d8, 0x0c02}}, "usb"},
      {"04d8", false, {}, "04d8"},
      {"10000:1", false, {}, "10000:1"},
      {"12:-1", false, {}, "12:-1"},
      {"0x12:34", false, {}, "0x12:34"},
      {"12:34:56", false, {}, "12:34:56"},
  };
  for (const auto& c : cases) {
    std::vector<UsbId> ids;
    std::string bad;
    EXPECT_EQ(parseUsbIds(c.text, ids, bad), c.ok) << c.text;
    EXPECT_EQ(ids, c.ids) << c.text;
    EXPECT_EQ(bad, c.bad) << c.text;
  }
}

TEST(SimulatedHidTest, OnlyPluggedInSocketsWithIdentifiersAreDevices) {
  testing::Sandbox sandbox;
  const std::string folder = sandbox.path("hid");
  std::string error;
  auto transport = simulatedTransport(folder, "", error);
  ASSERT_TRUE(transport) << error;
  EXPECT_EQ(transport->plugFolder(), folder);
  // The simulated transport treats any name as worth a new listing, whereas the hidraw one below
  // filters by name.
  EXPECT_TRUE(transport->mayBeDevice("anything"));
  auto hidraw = hidrawTransport({{0x04d8, 0x0c02}});
  EXPECT_EQ(hidraw->plugFolder(), "/dev");
  EXPECT_TRUE(hidraw->mayBeDevice("hidraw3"));
  EXPECT_TRUE(hidraw->mayBeDevice("")) << "the watch overflowed: anything may have changed";
  EXPECT_FALSE(hidraw->mayBeDevice("ttyS0"));
  EXPECT_EQ(hidrawTransport({})->plugFolder(), "") << "nothing listed: nothing to watch";
  EXPECT_TRUE(transport->enumerate().empty());
  // The name looks like that of a device, but a regular file has nobody behind it, so the listing
  // must skip it.
  std::ofstream(folder + "/04d8-0c02-file") << "not a socket";
  SimulatedPort a, b;
  ASSERT_TRUE(a.open(folder, 0x04d8, 0x0c02, "a", "", error)) << error;
  ASSERT_TRUE(b.open(folder, kSimulatedVendorId, kSimulatedProductId, "b", "", error)) << error;
  auto found = transport->enumerate();
  // The listing's order is not relied on, so it is sorted by path. Port b comes first even though
  // "b" sorts after "a", so the name alone does not decide the order.
  std::sort(found.begin(), found.end(), [](const DeviceInfo& x, const DeviceInfo& y) { return x.path < y.path; });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, b.path());
  EXPECT_EQ(found[0].vendorId, kSimulatedVendorId);
  EXPECT_EQ(found[1].path, a.path());
  EXPECT_EQ(found[1].vendorId, 0x04d8);
  EXPECT_EQ(found[1].productId, 0x0c02);
  a.unplug();
  EXPECT_EQ(transport->enumerate().size(), 1u) << "an unplugged device's socket is gone";
  // The path was valid a moment ago; a caller holding on to an old listing gets a failure here,
  // not a dead device.
  EXPECT_FALSE(transport->open(a.path(), error)) << "nor can it be opened";
}

TEST(SimulatedHidTest, TheDevicesByteStreamGoesBothWaysInReports) {
  testing::Sandbox sandbox;
  std::string error;
  auto transport = simulatedTransport(sandbox.path("hid"), "", error);
  SimulatedPort port;
  ASSERT_TRUE(port.open(sandbox.path("hid"), 1, 2, "dev", "", error)) << error;
  auto device = transport->open(port.path(), error);
  ASSERT_TRUE(device) << error;

  // Host to device: the output report's bytes come out of the line, and only those.
  const uint8_t frame[] = {0x01, 'G', 'P', '9', 'C', 0x0D};
  const auto out = report::packReport(report::kOutputReportId, frame);
  ASSERT_EQ(device->write(out, 1s), status::kSuccess);
  // A report with the input identifier sent towards the device is accepted but must put nothing on
  // the line. It goes between two good ones so that its absence can be proved without waiting: a
  // leaked byte would land between the two frames and spoil the comparison.
  const uint8_t notOutput[] = {report::kInputReportId, 1, 'X'};
  ASSERT_EQ(device->write(notOutput, 1s), status::kSuccess);
  ASSERT_EQ(device->write(out, 1s), status::kSuccess);
  std::string line;
  // A read may return part of the stream, so this collects until both six-byte frames, 12 bytes,
  // are there.
  while (line.size() < 2 * sizeof frame) {
    char buf[64];
    const ssize_t n = ::read(port.line(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    line.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(line, "\x01GP9C\r\x01GP9C\r");

  // Device to host: what the line takes comes as input reports.
  const std::string reply =
      "\x01"
      "0300\r";
  // The literal is split after \x01 because a hexadecimal escape takes all the hex digits that
  // follow, and 0300 would be swallowed by it.
  ASSERT_EQ(::write(port.line(), reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  Event stop(true, false);
  const Event* wakeups[] = {&stop};
  std::string carried;
  // The stream may be divided over several reports, so the payloads are joined until they reach
  // the length of the reply. The stop event is never set; it merely fills the place of what could
  // interrupt a read.
  while (carried.size() < reply.size()) {
    // One byte more than a report, so that an overlong one would show up in the length.
    uint8_t buf[report::kReportSize + 1];
    const ReadResult r = device->read(buf, wakeups);
    ASSERT_EQ(r.status, ReadStatus::Report);
    ASSERT_EQ(r.length, report::kReportSize);
    // Reports have a fixed size whatever they carry, so the payload, not the report, says how many
    // bytes belong to the stream.
    const auto payload = report::reportPayload(report::kInputReportId, std::span<const uint8_t>(buf, r.length));
    ASSERT_TRUE(payload);
    carried.append(payload->begin(), payload->end());
  }
  EXPECT_EQ(carried, reply);

  port.unplug();
  uint8_t buf[report::kReportSize + 1];
  // All the bytes were read before the unplugging, so nothing is left to deliver and the read
  // reports the loss at once.
  EXPECT_EQ(device->read(buf, wakeups).status, ReadStatus::Gone);
}

}  // namespace
}  // namespace tpx::hid
