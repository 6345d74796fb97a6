// A slot on the in-memory link, with the simulated controller's behaviour answering at the
// far end: the open's conversation, reports to records, the hang-up. Nothing here needs a
// tty: this is what any kind of link gives the slot.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "admin_codes.h"
#include "controller_model.h"
#include "device_fixture.h"
#include "memory_link.h"
#include "touch_device.h"
#include "tpx/protocol/command_frame.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;

class MemoryLinkSlotTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{reg::InMemory{}};
  MemoryLinks links;
  testing::CapturingOutput mouse;
  std::mutex modelMu;
  sim::ControllerModel model;
  std::shared_ptr<MemoryLink> link;
  std::unique_ptr<TouchDevice> device;

  void TearDown() override { device.reset(); }

  // Slot 0 on COM4, a memory link whose far end answers as a controller of this format.
  void start(sim::ReportFormat format) {
    model = sim::ControllerModel(kDefaultIdWord, format);
    link = links.add(4);
    link->setAnswer([this](std::span<const uint8_t> bytes) {
      std::lock_guard lock(modelMu);
      std::vector<uint8_t> out;
      for (const auto& e : model.receive(bytes.data(), bytes.size()))
        out.insert(out.end(), e.reply.begin(), e.reply.end());
      return out;
    });
    ASSERT_EQ(reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 4), reg::Result::Success);
    device = std::make_unique<TouchDevice>(registry, nullptr);
    device->setLinkOpener(links.opener());
    ASSERT_EQ(device->adminRequest(adminCode(kMajorPnp, kStartDevice), {}, 0).status, status::kSuccess);
    ASSERT_EQ(device->connectMouse(&mouse), status::kSuccess);
    device->openConfiguredPorts();
  }
  void touchAt(int x, int y, bool touching) {
    std::vector<uint8_t> r;
    {
      std::lock_guard lock(modelMu);
      r = model.encodeReport(x, y, touching, false);
    }
    link->feed(r);
  }
};

TEST_F(MemoryLinkSlotTest, TheOpenIdentifiesTheControllerAndItsReportsBecomeRecords) {
  struct Case {
    sim::ReportFormat format;
    uint8_t protocolType;
  };
  const Case cases[] = {
      {sim::ReportFormat::FiveByteHighFirst, 0},
      {sim::ReportFormat::FiveByteLowFirst, 1},
      {sim::ReportFormat::TenByte, 2},
      {sim::ReportFormat::FiveByteTurnedY, 3},
  };
  std::optional<PointerRecord> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::formatName(c.format));
    mouse.clear();
    start(c.format);
    EXPECT_TRUE(device->portOpen(0));
    EXPECT_EQ(device->view(0).protocolType, c.protocolType);
    // The open's conversation: stop, reset, identify, read the display parameter.
    const auto written = link->written();
    std::vector<uint8_t> sent;
    for (const auto& w : written) sent.insert(sent.end(), w.begin(), w.end());
    std::vector<uint8_t> expected;
    for (const char* f : {"Z", "R", "Uu", "GP9E"}) {
      const auto b = commandFrame(f);
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(sent, expected);

    touchAt(1024, 3072, true);
    touchAt(1024, 3072, false);
    const auto records = mouse.waitFor(kLeftButtonUp);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].buttonFlags, kLeftButtonDown);
    EXPECT_EQ(records[1].buttonFlags, kLeftButtonUp);
    // The same point whatever the format (a quarter across, three quarters down), to within
    // the rounding of a turned-over Y (a raw unit is 16 absolute units).
    EXPECT_LT(records[0].lastX, records[0].lastY);
    if (!first) first = records[0];
    EXPECT_NEAR(records[0].lastX, first->lastX, 48);
    EXPECT_NEAR(records[0].lastY, first->lastY, 48);
    device.reset();
  }
}

TEST_F(MemoryLinkSlotTest, AHangUpEndsTheReaderAndANewLinkServesTheSlotAgain) {
  start(sim::ReportFormat::FiveByteHighFirst);
  ASSERT_TRUE(device->portOpen(0));
  link->hangUp();
  EXPECT_TRUE(device->waitReaderEnded(0, Clock::real(), 5s));
  EXPECT_FALSE(device->portOpen(0));
  device->closePort(0);
  EXPECT_FALSE(device->view(0).linkHeld);
  EXPECT_FALSE(device->openPort(0));  // a hung-up link is not opened again

  const auto replacement = links.add(4);
  EXPECT_TRUE(device->openPort(0));
  EXPECT_TRUE(device->portOpen(0));
  EXPECT_FALSE(replacement->written().empty());  // the open's conversation went to it
}

}  // namespace
}  // namespace tpx::driver
