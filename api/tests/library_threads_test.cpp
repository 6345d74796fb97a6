// Several threads of one process on one library: the shared state does not tear and the
// exchanges of one controller do not mix.
#include <atomic>
#include <thread>

#include "library_fixture.h"

namespace tpx::api::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(LibraryTest, ThreadsOpeningAndClosingShareOneDeviceHandle) {
  list({"RS232_DEVICE0", "RS232_DEVICE1"});
  lib.getExistControllers();
  serial.answer(protocol::TouchFunction::kGetRotation, {3});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const std::string name = t % 2 ? "RS232_DEVICE1" : "RS232_DEVICE0";
      for (int i = 0; i < 200; ++i) {
        const int32_t h = lib.openController(name.c_str());
        if (h != (t % 2 ? 101 : 100)) ++failures;
        if (lib.getRotation(h) != 3) ++failures;  // the device stays open while this thread holds it
        if (lib.closeController(h) != 1) ++failures;
        if (t == 0 && i % 50 == 0) lib.getExistControllers();  // the list is refreshed meanwhile
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(eventually([&] { return serial.openHandles() == 0; }));  // the last close closed it
}

TEST_F(LibraryTest, ExchangesOfTwoThreadsOnOneControllerDoNotMix) {
  const int32_t h = openSerial(0);
  // Without the exchange lock, one thread's flush between the other's write and read takes
  // that reply away, and a read after the other's write hands it the wrong parameter.
  serial.setController([](const std::string& text) {
    if (text == "GP99") return bytesOf("\x01" "0A05\r");
    if (text == "GP9D") return bytesOf("\x01" "0008\r");
    return Bytes{};
  });
  std::atomic<int> wrong{0};
  auto reader = [&](ParameterByte which, int32_t expected) {
    for (int i = 0; i < 100; ++i)
      if (lib.getParameterByte(h, which) != expected) ++wrong;
  };
  std::thread a(reader, kMeasureTime, 10), b(reader, kMeasureDelay, 8);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tpx::api::testing
