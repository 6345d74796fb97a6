// The device's life on its own, on ports that only write down what is done to them: the
// order held requests are carried out in, their failure at removal, and the waits of stop
// and remove for a request in flight. Requests come through a real control socket.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin_codes.h"
#include "device_life.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/testing/sandbox.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBlocking = 99;  // the code the ports carry out only once their gate opens

// Notes each act in order ("carry N", "end N" for the blocking code, "close", "drop");
// answers a request with its code.
class FakePorts final : public DevicePorts {
 public:
  void closeAllPorts() override { note("close"); }
  void dropResponses() override { note("drop"); }
  Completion carryOut(ControlRequest& request) override {
    const uint32_t code = request.code();
    note("carry " + std::to_string(code));
    if (code == kBlocking) {
      started.set();
      EXPECT_TRUE(gate.wait(10000)) << "the gate never opened";
      note("end " + std::to_string(code));
    }
    Completion c{status::kSuccess, {}};
    protocol::appendU32(c.output, code);
    return c;
  }
  std::vector<std::string> acts() {
    std::lock_guard lock(mu_);
    return acts_;
  }

  Event started{true, false}, gate{true, false};

 private:
  void note(std::string act) {
    std::lock_guard lock(mu_);
    acts_.push_back(std::move(act));
  }
  std::mutex mu_;
  std::vector<std::string> acts_;
};

struct Reply {
  uint32_t status = ~0u;
  std::vector<uint8_t> output;
};

// A device life behind a control socket, as the touch device puts it there.
class LifeOnASocket final : public ControlHandler {
 public:
  explicit LifeOnASocket(const std::string& path) : server_(path, *this) {
    std::string error;
    EXPECT_TRUE(server_.start(error)) << error;
  }
  ~LifeOnASocket() {
    ports.gate.set();
    server_.stop();
  }

  uint32_t onCreate(const HandleInfo&) override { return life.createStatus(); }
  void onRequest(const RequestPtr& r) override { life.submit(r); }
  void onCleanup(const HandleInfo& h) override { life.cancelHeld(h.id); }

  uint32_t pnp(uint8_t minor) { return life.adminRequest(adminCode(kMajorPnp, minor), {}, 0).status; }
  // A new handle; opened before any removal begins, which refuses creates.
  ControlClient& open() {
    clients_.push_back(std::make_unique<ControlClient>());
    EXPECT_EQ(clients_.back()->openPath(server_.path()), status::kSuccess);
    return *clients_.back();
  }
  // Sends a request on the handle, on a thread of its own; one at a time on a handle.
  static std::future<Reply> send(ControlClient& c, uint32_t code) {
    return std::async(std::launch::async, [&c, code] {
      Reply r;
      r.output.resize(4);
      uint32_t n = 0;
      c.ioControl(code, {}, r.output, n, &r.status);
      r.output.resize(n);
      return r;
    });
  }
  // Sends a request and waits until the life holds it.
  std::future<Reply> sendHeld(ControlClient& c, uint32_t code) {
    const size_t before = life.heldRequests();
    auto reply = send(c, code);
    for (int i = 0; i < 300 && life.heldRequests() == before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(life.heldRequests(), before + 1) << "request " << code << " was not held";
    return reply;
  }

  FakePorts ports;
  DeviceLife life{ports, nullptr};

 private:
  ControlServer server_;
  std::vector<std::unique_ptr<ControlClient>> clients_;
};

std::vector<uint8_t> u32(uint32_t v) {
  std::vector<uint8_t> out;
  protocol::appendU32(out, v);
  return out;
}

class DeviceLifeTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  std::unique_ptr<LifeOnASocket> newLife() {
    return std::make_unique<LifeOnASocket>(sandbox.runtimeDir() + "/life" + std::to_string(++made_));
  }

 private:
  int made_ = 0;
};

// Requests that come before the device starts are held; the start carries them out
// before it returns, in the order they came, each with its own result; later ones are
// carried out at once.
TEST_F(DeviceLifeTest, StartCarriesOutHeldRequestsInOrder) {
  auto d = newLife();
  std::vector<std::future<Reply>> replies;
  for (uint32_t code : {11u, 12u, 13u}) replies.push_back(d->sendHeld(d->open(), code));
  EXPECT_TRUE(d->ports.acts().empty());
  ASSERT_EQ(d->pnp(kStartDevice), status::kSuccess);
  EXPECT_EQ(d->ports.acts(), (std::vector<std::string>{"carry 11", "carry 12", "carry 13"}));
  EXPECT_EQ(d->life.heldRequests(), 0u);
  for (uint32_t code : {11u, 12u, 13u}) {
    const Reply r = replies[code - 11].get();
    EXPECT_EQ(r.status, status::kSuccess);
    EXPECT_EQ(r.output, u32(code));
  }
  EXPECT_EQ(d->send(d->open(), 14).get().output, u32(14));
  EXPECT_EQ(d->ports.acts().back(), "carry 14");
}

// However the removal comes, the requests held when it comes fail with DELETE_PENDING and
// none is carried out; the ports end closed; the removed device refuses every handle,
// request and plug-and-play request.
struct RemovalCase {
  const char* name;
  std::vector<uint8_t> before;  // the steps before the requests come, which hold them
  std::vector<uint8_t> removal;
};

TEST_F(DeviceLifeTest, RemovalFailsHeldRequestsAndCarriesOutNoMore) {
  const RemovalCase cases[] = {
      {"never started", {}, {kRemoveDevice}},
      {"orderly", {kStartDevice, kQueryRemoveDevice}, {kRemoveDevice}},
      {"surprise while stopping", {kStartDevice, kQueryStopDevice}, {kSurpriseRemoval, kRemoveDevice}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = newLife();
    ControlClient &a = d->open(), &b = d->open();
    for (uint8_t minor : c.before) ASSERT_EQ(d->pnp(minor), status::kSuccess);
    auto first = d->sendHeld(a, 21), second = d->sendHeld(b, 22);
    for (uint8_t minor : c.removal) ASSERT_EQ(d->pnp(minor), status::kSuccess);
    EXPECT_EQ(first.get().status, status::kDeletePending);
    EXPECT_EQ(second.get().status, status::kDeletePending);
    const auto acts = d->ports.acts();
    for (const auto& act : acts) EXPECT_EQ(act.rfind("carry", 0), std::string::npos) << act;
    ASSERT_FALSE(acts.empty());
    EXPECT_EQ(acts.back(), "close");

    EXPECT_EQ(d->life.pnpState(), PnpState::Removed);
    EXPECT_EQ(d->life.createStatus(), status::kUnsuccessful);
    EXPECT_EQ(d->send(a, 23).get().status, status::kDeletePending);
    EXPECT_EQ(d->pnp(kStartDevice), status::kDeletePending);
    EXPECT_EQ(d->ports.acts(), acts);
  }
}

// Query stop, query remove and remove wait for the request in flight to end (remove then
// closes the ports once more, as the request may have opened one); new requests meanwhile
// are held, and carried out when the queue passes again.
struct InFlightCase {
  const char* name;
  std::vector<uint8_t> first;  // steps that do not wait
  uint8_t waiting;             // the step that waits for the request
  uint8_t after;               // a step that passes the queue again; 0: none
  std::vector<std::string> acts;
};

TEST_F(DeviceLifeTest, StopAndRemoveWaitForTheRequestInFlight) {
  const InFlightCase cases[] = {
      {"query stop", {}, kQueryStopDevice, kCancelStopDevice, {"carry 99", "end 99", "carry 31"}},
      {"query remove", {}, kQueryRemoveDevice, kCancelRemoveDevice, {"carry 99", "drop", "end 99", "carry 31"}},
      {"remove after surprise removal", {kSurpriseRemoval}, kRemoveDevice, 0, {"carry 99", "close", "end 99", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = newLife();
    ControlClient &a = d->open(), &b = d->open();
    ASSERT_EQ(d->pnp(kStartDevice), status::kSuccess);
    auto inFlight = d->send(a, kBlocking);
    ASSERT_TRUE(d->ports.started.wait(10000));
    for (uint8_t minor : c.first) ASSERT_EQ(d->pnp(minor), status::kSuccess);
    auto waiting = std::async(std::launch::async, [&d, minor = c.waiting] { return d->pnp(minor); });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << "it did not wait";
    auto later = c.after ? d->sendHeld(b, 31) : d->send(b, 31);
    d->ports.gate.set();
    EXPECT_EQ(waiting.get(), status::kSuccess);
    EXPECT_EQ(inFlight.get().status, status::kSuccess);
    if (c.after) {
      ASSERT_EQ(d->pnp(c.after), status::kSuccess);
    }
    EXPECT_EQ(later.get().status, c.after ? status::kSuccess : status::kDeletePending);
    EXPECT_EQ(d->ports.acts(), c.acts);
  }
}

}  // namespace
}  // namespace tpx::driver
