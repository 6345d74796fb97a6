// Several threads of one process on one library: the shared state does not tear and the
// exchanges of one controller do not mix.
#include <atomic>
#include <thread>

#include "library_fixture.h"

namespace tpx::api::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(LibraryTest, OpenCountHoldsWhenThreadsOpenAtOnce) {
  list({"RS232_DEVICE0"});
  lib.getExistControllers();
  serial.answer(protocol::TouchFunction::kGetRotation, {3});
  constexpr int kThreads = 8;
  for (int round = 0; round < 30; ++round) {
    std::atomic<int> ready{0}, wrongHandles{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();  // all open together
        if (lib.openController("RS232_DEVICE0") != 100) ++wrongHandles;
      });
    for (auto& th : threads) th.join();
    ASSERT_EQ(wrongHandles.load(), 0);
    // Every open counted: the device stays open until the last close.
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_EQ(lib.getRotation(100), 3) << "round " << round << ", after " << i << " closes";
      ASSERT_EQ(lib.closeController(100), 1);
    }
    ASSERT_EQ(lib.getRotation(100), 0);
  }
  EXPECT_TRUE(eventually([&] { return serial.openHandles() == 0; }));  // no handle left behind
}

TEST_F(LibraryTest, ExchangesOfTwoThreadsOnOneControllerDoNotMix) {
  const int32_t h = openSerial(0);
  // Without the exchange lock, one thread's flush between the other's write and read takes
  // that reply away, and a read after the other's write hands it the wrong parameter.
  serial.setController([](const std::string& text) {
    if (text == "GP99")
      return bytesOf(
          "\x01"
          "0A05\r");
    if (text == "GP9D")
      return bytesOf(
          "\x01"
          "0008\r");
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
