// A driver that goes away and comes back, or is there and does not answer: the library's
// shared handle follows a restarted driver, and no wait on a control device holds the
// library's state or lasts without end.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "library_fixture.h"
#include "tpx/platform/process/locations.h"

namespace tpx::api::testing {
namespace {

using protocol::TouchFunction;

// The USB driver, started and ended by the test; it answers GetRotation with `rotation`.
class RestartTest : public LibraryTest {
 protected:
  void startUsb(uint8_t rotation) {
    usb.emplace("TpxUsbMgr");
    usb->answer(TouchFunction::kGetRotation, {rotation});
  }
  std::optional<FixtureDevice> usb;
};

TEST_F(RestartTest, AnOpenHandleFollowsARestartedDriver) {
  startUsb(1);
  list({"USB_DEVICE0"});
  lib.getExistControllers();
  ASSERT_EQ(lib.openController("USB_DEVICE0"), 200);
  EXPECT_EQ(lib.getRotation(200), 1);

  // Restarted between two requests: the next request reaches the new driver.
  usb.reset();
  startUsb(2);
  EXPECT_EQ(lib.getRotation(200), 2);

  // Gone for a while: requests fail meanwhile, and the first after its return succeeds.
  usb.reset();
  EXPECT_EQ(lib.getRotation(200), 0);
  EXPECT_EQ(lib.getRotation(200), 0);
  startUsb(3);
  EXPECT_EQ(lib.getRotation(200), 3);
  EXPECT_EQ(usb->mostOpenHandles(), 1) << "one shared handle per kind, also after a reconnect";
}

TEST_F(RestartTest, AnOpenAfterTheDriverRestartedGivesAWorkingHandle) {
  startUsb(1);
  list({"USB_DEVICE0"});
  lib.getExistControllers();
  ASSERT_EQ(lib.openController("USB_DEVICE0"), 200);
  usb.reset();
  EXPECT_EQ(lib.openController("USB_DEVICE0"), kNoHandle) << "no driver: no handle";
  startUsb(2);
  ASSERT_EQ(lib.openController("USB_DEVICE0"), 200);
  EXPECT_EQ(lib.getRotation(200), 2);
  // Two opens counted: the handle stays usable until the second close.
  EXPECT_EQ(lib.closeController(200), 1);
  EXPECT_EQ(lib.getRotation(200), 2);
  EXPECT_EQ(lib.closeController(200), 1);
  EXPECT_EQ(lib.getRotation(200), 0);
}

// A socket at the USB device's place that takes connections into its queue and never
// accepts them: a driver that is alive but stopped.
class StalledDevice {
 public:
  StalledDevice() : sock_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = locations::runtimeDir() + "/TpxUsbMgr";
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());  // the socket file of an earlier one
    listening_ =
        ::bind(sock_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(sock_.get(), 4) == 0;
  }
  bool listening() const { return listening_; }
  // Waits (real time, at most 10 s) until a client has connected and waits for its answer.
  bool clientWaiting() const {
    pollfd p{sock_.get(), POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }
  void end() { sock_.reset(); }

 private:
  UniqueFd sock_;
  bool listening_ = false;
};

TEST_F(LibraryTest, AStalledDriverBlocksNeitherTheOtherThreadsNorForever) {
  list({"USB_DEVICE0", "RS232_DEVICE1"});
  lib.getExistControllers();
  StalledDevice stalled;
  ASSERT_TRUE(stalled.listening());

  // An open that waits for the stalled driver leaves the library's state free.
  lib.setControlWaitMs(60000);
  std::atomic<bool> openEnded{false};
  std::thread opener([&] {
    EXPECT_EQ(lib.openController("USB_DEVICE0"), kNoHandle);
    openEnded = true;
  });
  ASSERT_TRUE(stalled.clientWaiting());
  char name[32] = {};
  EXPECT_EQ(lib.getControllerName(2, name, sizeof name), 1);
  EXPECT_STREQ(name, "RS232_DEVICE1");
  EXPECT_EQ(lib.openController("RS232_DEVICE1"), 101) << "the other kind's driver is reached meanwhile";
  EXPECT_FALSE(openEnded.load()) << "the calls above did not wait for the stalled open";
  stalled.end();  // the waiting open fails now
  opener.join();

  // Every wait on the device is bounded: the open gives up.
  StalledDevice again;
  ASSERT_TRUE(again.listening());
  lib.setControlWaitMs(100);
  EXPECT_EQ(lib.openController("USB_DEVICE0"), kNoHandle);
}

}  // namespace
}  // namespace tpx::api::testing
