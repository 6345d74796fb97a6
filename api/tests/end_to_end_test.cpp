// The library's exports against the real driver daemon and the simulated controller on a
// pseudo-terminal registered as COM3.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_on_simulator.h"
#include "tpxapi.h"

namespace {

using tpx::testing::DriverOnSimulator;
using tpx::testing::Sandbox;

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox = new Sandbox;
    driver = new DriverOnSimulator(*sandbox);
  }
  static void TearDownTestSuite() {
    delete driver;
    delete sandbox;
  }
  void SetUp() override {
    ASSERT_EQ(driver->failure(), "");
    ASSERT_EQ(GetExistControllers(), 1);
    h = OpenController("RS232_DEVICE0");
    ASSERT_EQ(h, 100);
  }
  void TearDown() override { EXPECT_EQ(CloseController(h), 1); }

  static Sandbox* sandbox;
  static DriverOnSimulator* driver;
  int32_t h = -1;
};
Sandbox* EndToEndTest::sandbox = nullptr;
DriverOnSimulator* EndToEndTest::driver = nullptr;

TEST_F(EndToEndTest, ListsTheControllerOnCom3InDrawingMode) {
  char name[20] = {};
  ASSERT_EQ(GetControllerName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "RS232_DEVICE0");
  EXPECT_EQ(CurrentCOMPort(h), 3);
  EXPECT_EQ(GetReportMode(h), 2);
  EXPECT_EQ(GetReportStatus(h), 0);
  EXPECT_EQ(GetRotation(104), 0);  // the driver serves slots 0 to 3 only
  EXPECT_EQ(GetReportMode(104), 2);
}

TEST_F(EndToEndTest, DriverSettingsReadBack) {
  for (uint8_t rotation : {uint8_t{1}, uint8_t{3}, uint8_t{0}}) {
    ASSERT_EQ(SetRotation(h, rotation), 1);
    EXPECT_EQ(GetRotation(h), rotation);
  }
  ASSERT_EQ(SetReportMode(h, 3), 1);
  EXPECT_EQ(GetReportMode(h), 3);
  EXPECT_TRUE(driver->simulatorSaw("host: MP"));
  ASSERT_EQ(SetReportMode(h, 2), 1);
  EXPECT_EQ(GetReportMode(h), 2);
  ASSERT_EQ(EnableDownSound(h, 1), 1);
  ASSERT_EQ(EnableUpSound(h, 0), 1);
  EXPECT_EQ(GetDownSoundStatus(h), 1);
  EXPECT_EQ(GetUpSoundStatus(h), 0);
  ASSERT_EQ(EnableDownSound(h, 0), 1);
  EXPECT_EQ(GetDownSoundStatus(h), 0);
  ASSERT_EQ(EnableRightClick(h, 1), 1);
  EXPECT_EQ(GetRightClickEnabled(h), 1);
  ASSERT_EQ(EnableRightClick(h, 0), 1);
  EXPECT_EQ(GetRightClickEnabled(h), 0);
  EXPECT_EQ(GetDoubleClickEnabled(h), 1);
}

TEST_F(EndToEndTest, EveryParameterRoundTripsThroughTheController) {
  struct Case {
    const char* what;
    std::function<int32_t(int32_t, int32_t)> set;
    std::function<int32_t(int32_t)> get;
    int32_t value;
    const char* frame;  // what the simulator received
  };
  const std::vector<Case> cases = {
      {"measure time", SetMeasureTime, GetMeasureTime, 0x1E, "host: SP991E05 "},
      {"in-focus", SetInfocus, GetInfocus, 0x07, "host: SP991E07 "},
      {"measure delay", SetMeasureDelay, GetMeasureDelay, 0x11, "host: SP9D0011 "},
      {"out-focus", SetOutfocus, GetOutfocus, 200, "host: SP9B00C8 "},
      {"sensitivity", [](int32_t hh, int32_t v) { return SetTouchSensitivity(hh, static_cast<uint8_t>(v)); },
       [](int32_t hh) { return static_cast<int32_t>(GetTouchSensitivity(hh)); }, 3, "host: SP9C0300 "},
      {"right-click time", SetRightClickTime, GetRightClickTime, 800, "host: SP026400 "},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.set(h, c.value), 1) << c.what;
    EXPECT_TRUE(driver->simulatorSaw(c.frame)) << c.what << "\n" << driver->simulatorLog();
    EXPECT_EQ(c.get(h), c.value) << c.what;
  }
}

TEST_F(EndToEndTest, ClosedPortRefusesFramesUntilReopened) {
  ASSERT_EQ(CloseCOMPort(h), 1);
  EXPECT_TRUE(driver->simulatorSaw("host: MI "));
  const uint8_t oi[] = {0x01, 'O', 'I', 0x0D};
  EXPECT_EQ(WriteBuffer(h, oi, 4), 0);
  ASSERT_EQ(ReopenCOMPort(h), 1);
  EXPECT_TRUE(driver->simulatorSaw("host: MS "));  // told its mode again after the reopen
  ASSERT_EQ(FlushReadBuffer(h), 1);
  ASSERT_EQ(WriteBuffer(h, oi, 4), 1);
  const std::string version = "\x01TPX SIM 6.3\r";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ReadLength(h) < static_cast<int32_t>(version.size()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  uint8_t reply[64] = {};
  const int32_t n = ReadBuffer(h, reply, sizeof reply);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), static_cast<size_t>(n)), version);
  EXPECT_EQ(ReadLength(h), 0);
}

// Waits (real time, up to 5 s) until check() holds.
template <class Check>
bool within5s(Check check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The x of the button-down record of the first touch after `from` records, once its lift
// has come too.
std::optional<int> touchDownX(const std::string& records, size_t from) {
  std::istringstream lines(records);
  std::string line;
  std::optional<int> x;
  for (size_t n = 0; std::getline(lines, line); ++n) {
    if (n < from) continue;
    if (!x && line.find("buttons=0x0001") != std::string::npos) x = std::stoi(line.substr(line.find(" x=") + 3));
    if (x && line.find("buttons=0x0002") != std::string::npos) return x;
  }
  return std::nullopt;
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The touch tests set the report mode they rely on first (the simulator is shared by the
// suite's tests).
TEST_F(EndToEndTest, ACapturedTouchReachesTheCalibrationData) {
  ASSERT_EQ(SetReportMode(h, 2), 1);
  int32_t point[2] = {-1, -1};
  ASSERT_EQ(SetCalibrationPoint(h, 0), 1);
  EXPECT_EQ(GetCalibrationData(h, point), 0);       // nothing captured yet
  ASSERT_TRUE(driver->act("tap 1500 2500 400ms"));  // long enough for the driver to see it steady
  EXPECT_TRUE(within5s([&] { return GetCalibrationData(h, point) == 1; }));
  EXPECT_EQ(point[0], 1500);
  EXPECT_EQ(point[1], 2500);
  EXPECT_TRUE(within5s([&] { return IsPenUp(h) == 1; }));
  SetCalibrationPoint(h, 255);  // ends the capture (the driver answers it with no byte)
}

TEST_F(EndToEndTest, ASavedCalibrationMovesWhereTheNextTouchLands) {
  ASSERT_EQ(SetReportMode(h, 2), 1);
  const auto landing = [&](const char* tap) -> std::optional<int> {
    const size_t before = lineCount(driver->pointerRecords());
    if (!driver->act(tap)) return std::nullopt;
    std::optional<int> x;
    within5s([&] { return (x = touchDownX(driver->pointerRecords(), before)).has_value(); });
    return x;
  };
  const auto plain = landing("tap 1024 2048 80ms");
  ASSERT_TRUE(plain) << driver->pointerRecords() << driver->simulatorLog();
  EXPECT_LT(*plain, 20000);  // a quarter across
  // Readings of a sensor mounted the other way round in X.
  const int32_t mirrored[6] = {3968, 128, 128, 3968, 128, 128};
  ASSERT_EQ(SaveCalibrationData(h, mirrored, 24), 1);
  const auto turned = landing("tap 1024 2048 80ms");
  ASSERT_TRUE(turned) << driver->pointerRecords();
  EXPECT_GT(*turned, 45000);  // three quarters across

  // Setting the base point brings back its plain mapping.
  int32_t base[2] = {};
  ASSERT_EQ(GetBasePoint(h, base, 8), 1);
  ASSERT_EQ(SetBasePoint(h, base, 8), 1);
  EXPECT_EQ(landing("tap 1024 2048 80ms"), plain);
}

TEST_F(EndToEndTest, DriverInformation) {
  char text[32];
  ASSERT_EQ(GetDriverPort(h, text, 5), 1);
  EXPECT_STREQ(text, "COM3");
  EXPECT_EQ(GetDriverInterface(h), 1);
  EXPECT_EQ(GetDriverInterface(204), 0);
  EXPECT_EQ(GetDisplayNumber(h), 0);  // the simulated controller's "9E" is 0000
  EXPECT_EQ(SetUpEventHandle(reinterpret_cast<void*>(intptr_t{h}), nullptr), 0);  // the driver answers no byte
}

// The driver crashes and starts again while a program has its controller open: the open
// handle and a new open both reach the new driver, without a restart of the program.
TEST_F(EndToEndTest, AnOpenHandleAndANewOpenWorkOnARestartedDriver) {
  ASSERT_EQ(SetRotation(h, 1), 1);
  ASSERT_TRUE(driver->restartDaemon());
  EXPECT_EQ(CurrentCOMPort(h), 3) << "the open handle reaches the new driver";
  char text[8];
  EXPECT_EQ(GetDriverPort(h, text, sizeof text), 1);
  EXPECT_EQ(GetDisplayNumber(h), 0) << "an exchange with the controller through the new driver";
  ASSERT_EQ(GetExistControllers(), 1);
  const int32_t again = OpenController("RS232_DEVICE0");
  ASSERT_EQ(again, 100);
  ASSERT_EQ(SetRotation(again, 2), 1);
  EXPECT_EQ(GetRotation(again), 2);
  EXPECT_EQ(CloseController(again), 1);
  EXPECT_EQ(SetRotation(h, 0), 1);
}

TEST_F(EndToEndTest, ACProgramOnTheInstalledLibrary) {
  const std::string prefix = sandbox->path("prefix");
  auto r = tpx::testing::runProgram("/usr/bin/cmake",
                                    {"--install", TPX_BUILD_DIR, "--component", "tpxapi", "--prefix", prefix});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string program = sandbox->path("c_program");
  // The flags the README gives.
  std::vector<std::string> args = {"-std=c99",
                                   "-Wall",
                                   "-Wextra",
                                   "-pedantic",
                                   "-Werror",
                                   TPXAPI_C_PROGRAM,
                                   "-I" + prefix + "/include",
                                   "-L" + prefix + "/lib",
                                   "-Wl,-rpath," + prefix + "/lib",
                                   "-ltpxapi",
                                   "-o",
                                   program};
#ifdef TPX_SANITIZED
  args.push_back("-fsanitize=address,undefined");  // the library of this build is instrumented
#endif
  r = tpx::testing::runProgram("/usr/bin/cc", args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = tpx::testing::runProgram(program, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "RS232_DEVICE0 handle=100 com=3 mode=2 rotation=1 sensitivity=3\n");
}

}  // namespace
