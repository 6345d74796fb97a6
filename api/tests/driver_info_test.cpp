// Driver information: the interface of a handle, the driver file it reads, port names, and
// text copied into a caller's buffer without a byte outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "driver_info.h"

namespace tpx::api {
namespace {

TEST(DriverInfo, InterfaceAndDriverFileOfAHandle) {
  struct Case {
    int32_t handle;
    int32_t interface;
    std::optional<std::string> file;
  };
  for (const Case& c :
       {Case{100, 1, "/s/drivers/TpxRs232"}, Case{107, 1, "/s/drivers/TpxRs232"}, Case{108, 0, std::nullopt},
        Case{200, 2, "/s/drivers/TPXUSB"}, Case{203, 2, "/s/drivers/TPXUSB"}, Case{204, 0, std::nullopt},
        Case{-1, 0, std::nullopt}, Case{99, 0, std::nullopt}}) {
    EXPECT_EQ(driverInterfaceOf(c.handle), c.interface) << c.handle;
    EXPECT_EQ(driverFileOf("/s", c.handle), c.file) << c.handle;
  }
  EXPECT_EQ(driverFileOf("/s/", 101), "/s/drivers/TpxRs232");
  EXPECT_EQ(driverFileOf("", 101), std::nullopt);
}

TEST(DriverInfo, PortNames) {
  EXPECT_EQ(comPortName(3), "COM3");
  EXPECT_EQ(comPortName(12), "COM12");
  EXPECT_EQ(comPortName(0), std::nullopt);
  EXPECT_EQ(comPortName(255), std::nullopt);
}

TEST(DriverInfo, TextIsCopiedOnlyWhenItAndItsZeroFit) {
  struct Case {
    const char* text;
    size_t size;
    int32_t copied;
  };
  for (const Case& c : {Case{"COM3", 5, 1}, Case{"COM12", 5, 0}, Case{"COM12", 6, 1}, Case{"5.1.2600.0", 10, 0},
                        Case{"5.1.2600.0", 11, 1}, Case{"", 1, 1}, Case{"", 0, 0}}) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(copyText(c.text, buffer, c.size), c.copied) << c.text << " in " << c.size;
    if (c.copied) {
      EXPECT_STREQ(buffer, c.text);
    }
    // Nothing beyond the caller's size (nor anything at all on failure) is written.
    const size_t untouchedFrom = c.copied ? std::strlen(c.text) + 1 : 0;
    for (size_t i = untouchedFrom; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << c.text << " at " << i;
  }
  EXPECT_EQ(copyText("COM3", nullptr, 5), 0);
}

}  // namespace
}  // namespace tpx::api
