// A touch device in-process on a pseudo-terminal with the simulated controller at the
// other end, as COM3 of slot 0; its pointer records are captured.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "admin_codes.h"
#include "memory_link.h"
#include "serial_tty_link.h"
#include "simulated_controller.h"
#include "touch_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/sandbox.h"

namespace tpx::driver {
// Tests name the control codes by their functions.
using namespace tpx::protocol;
}  // namespace tpx::driver

namespace tpx::driver::testing {

class CapturingOutput final : public PointerOutput {
 public:
  void deliver(const PointerRecord& r) override {
    std::lock_guard lock(mu_);
    records_.push_back(r);
    cv_.notify_all();
  }
  // Waits until a record with these button flags has come; returns all so far.
  std::vector<PointerRecord> waitFor(uint16_t buttonFlags, int timeoutMs = 3000) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& r : records_)
        if (r.buttonFlags == buttonFlags) return true;
      return false;
    });
    return records_;
  }
  std::vector<PointerRecord> records() {
    std::lock_guard lock(mu_);
    return records_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    records_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<PointerRecord> records_;
};

// Event fds handed to requests in tests.
struct FdEvents final : EventSource {
  std::vector<int> fds;
  UniqueFd takeEventFd(size_t index) override { return index < fds.size() ? UniqueFd(::dup(fds[index])) : UniqueFd(); }
};

class DeviceFixture : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  reg::Registry registry{reg::InMemory{}};
  PseudoTerminal pty;
  std::unique_ptr<sim::SimulatedController> controller;
  CapturingOutput mouse;
  tpx::testing::ManualClock virtualTime;  // for tests that set clock to it before startAll
  Clock* clock = &Clock::real();
  std::unique_ptr<TouchDevice> device;
  MemoryLinks memoryLinks;  // COM ports given a memory link open it; the rest are ttys

  void SetUp() override { ASSERT_TRUE(pty.open()); }
  void TearDown() override {
    device.reset();
    if (controller) controller->stop();
  }

  // The controller, the COM map entry, COMPORT of slot 0, and the device started and opened.
  void startAll(sim::ReportFormat format = sim::ReportFormat::FiveByteHighFirst, bool open = true) {
    controller = std::make_unique<sim::SimulatedController>(pty.master.get(),
                                                            sim::ControllerModel(protocol::kDefaultIdWord, format));
    controller->setHangUpHook([this] { pty.hangUp(); });
    controller->start();
    ASSERT_EQ(commap::assign(registry, pty.slavePath, 3), reg::Result::Success);
    ASSERT_EQ(reg::setDword(registry, protocol::deviceKey(0), "COMPORT", 3), reg::Result::Success);
    device = std::make_unique<TouchDevice>(registry, nullptr, *clock);
    device->setLinkOpener(memoryLinks.opener(serialTtyLinks(registry, {.allowPty = true})));
    ASSERT_EQ(admin(kMajorPnp, kStartDevice).status, status::kSuccess);
    ASSERT_EQ(device->connectMouse(&mouse), status::kSuccess);
    if (open) device->openConfiguredPorts();
  }

  Completion admin(uint8_t major, uint8_t minor, std::vector<uint8_t> in = {}, uint32_t out = 0) {
    return device->adminRequest(adminCode(major, minor), in, out);
  }
  Completion ioctl(uint32_t function, std::vector<uint8_t> in, uint32_t out, std::vector<int> fds = {}) {
    FdEvents events;
    events.fds = std::move(fds);
    return device->execute(touchCode(function), in, out, events);
  }
  static std::vector<uint8_t> u32(uint32_t v) {
    std::vector<uint8_t> out;
    appendU32(out, v);
    return out;
  }
  static std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

}  // namespace tpx::driver::testing
