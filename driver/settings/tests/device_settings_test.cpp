/*
 * Checks the slot settings store by running real loads and writes and comparing the settings
 * returned with what the registry then holds. Most tests work on slot 1 in an in-memory registry
 * of their own: a first load with port 3 creates the device key, the test then damages or changes
 * values in it, and a second load shows what is kept, repaired or replaced. That first load
 * matters, because the store's write methods do not create a device key. The last test uses
 * registry files instead, since it depends on file permissions and on a second process.
 */
#include "device_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx::driver {
namespace {

const std::string kDevice1 = protocol::deviceKey(1);

class DeviceSettingsTest : public ::testing::Test {
 protected:
  // The store keeps a reference to the registry, so the registry must be declared first: members
  // are built in this order and destroyed in reverse.
  reg::Registry registry{reg::InMemory{}};
  DeviceSettingsStore store{registry};

  uint32_t stored(const std::string& name, const std::string& key = kDevice1) {
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value.
    // After a failed read the caller goes on, with a start value that no test expects.
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(reg::queryDword(registry, key, name, v), reg::Result::Success) << name;
    return v;
  }
  void put(const std::string& name, uint32_t v) {
    ASSERT_EQ(reg::setDword(registry, kDevice1, name, v), reg::Result::Success);
  }
};

TEST_F(DeviceSettingsTest, FirstLoadOnAnEmptyStoreCreatesKeysAndDefaultsInOrder) {
  const LoadedSettings s = store.load(1, 3);
  EXPECT_EQ(s.rotation, 0);
  EXPECT_FALSE(s.reportingDisabled);
  EXPECT_EQ(s.reportMode, 2);
  EXPECT_TRUE(s.downSound);
  EXPECT_TRUE(s.upSound);
  EXPECT_FALSE(s.rightClickEnabled);
  EXPECT_EQ(s.calibration, Calibration{});
  EXPECT_EQ(s.baudRate, 9600u);

  reg::KeyPath p;
  ASSERT_TRUE(reg::parseKeyPath(kDevice1, p));
  reg::Key key;
  ASSERT_EQ(reg::Key::open(registry, p, reg::Access::Read, key), reg::Result::Success);
  // The order is that of createdAt, not of DeviceValue: BAUDRATE is the third value a load reads
  // but has place 11, after COMPORT at 10. The same load writes both again later, which must not
  // move them.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Rotation", 0},   {"DisableReport", 0}, {"BPX", 3968},  {"BPY", 128},      {"CP1X", 128},  {"CP1Y", 128},
      {"CP2X", 3968},    {"CP2Y", 3968},       {"CP3X", 3968}, {"CP3Y", 128},     {"COMPORT", 3}, {"BAUDRATE", 9600},
      {"ReportMode", 2}, {"DownSound", 1},     {"UpSound", 1}, {"RightStatus", 0}};
  for (uint32_t i = 0; i < expected.size(); ++i) {
    std::string name;
    reg::Value v;
    ASSERT_EQ(key.enumValue(i, name, v), reg::Result::Success);
    EXPECT_EQ(name, expected[i].first);
    EXPECT_EQ(stored(name), expected[i].second) << name;
  }
  EXPECT_EQ(stored("RS232_DEVICE1", protocol::kTpxRootKey), 1u);
}

TEST_F(DeviceSettingsTest, InvalidValuesAreRepairedInTheStore) {
  store.load(1, 3);
  struct Case {
    const char* name;
    uint32_t bad;
    uint32_t repaired;
  };
  // BAUDRATE 19200 lies within its row's range, yet becomes 9600 because its row is Rewrite.
  // RightStatus is repaired to 1 although a new key gets 0. 0xFFFFFFFF is compared unsigned, so it
  // is above 4095 and not a small negative reading.
  const Case cases[] = {
      {"Rotation", 4, 0},  {"DisableReport", 3, 0}, {"BAUDRATE", 19200, 9600}, {"ReportMode", 0, 2},
      {"DownSound", 2, 1}, {"UpSound", 7, 1},       {"RightStatus", 5, 1},     {"BPX", 0, 3968},
      {"BPY", 4096, 128},  {"CP1X", 0, 128},        {"CP2X", 0, 3968},         {"CP3Y", 0xFFFFFFFF, 128},
  };
  for (const auto& k : cases) put(k.name, k.bad);
  put("ReportMode", 4);
  const LoadedSettings s = store.load(1, 3);
  for (const auto& k : cases) EXPECT_EQ(stored(k.name), k.repaired) << k.name;
  EXPECT_EQ(s.calibration.cp2x, 3968);
  EXPECT_EQ(s.reportMode, 2);
  EXPECT_TRUE(s.rightClickEnabled);
}

// Every checked value of the table: kept at both ends of its range, repaired just outside
// it on either side and when missing from the key.
TEST_F(DeviceSettingsTest, EveryCheckedValueKeepsItsRangeAndRepairsTheRest) {
  store.load(1, 3);
  reg::KeyPath p;
  ASSERT_TRUE(reg::parseKeyPath(kDevice1, p));
  reg::Key key;
  ASSERT_EQ(reg::Key::open(registry, p, reg::Access::All, key), reg::Result::Success);
  for (const auto& v : kDeviceValues) {
    // BAUDRATE and COMPORT are overwritten by every load, so they have no range to keep.
    if (v.onLoad != OnLoad::Check) continue;
    // For Rotation, 0 to 3, this stores 0, 3, 4 and 0xFFFFFFFF and expects 0, 3, 0 and 0. For BPX,
    // 1 to 4095, the outside values are 4096 and 0, and both become 3968.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {v.min, v.min}, {v.max, v.max}, {v.max + 1, v.repair}, {v.min == 0 ? 0xFFFFFFFF : v.min - 1, v.repair}};
    for (const auto& [value, expected] : cases) {
      put(v.name, value);
      store.load(1, 3);
      EXPECT_EQ(stored(v.name), expected) << v.name << " stored as " << value;
    }
    ASSERT_EQ(key.deleteValue(v.name), reg::Result::Success);
    store.load(1, 3);
    EXPECT_EQ(stored(v.name), v.repair) << v.name << " missing";
  }
}

TEST_F(DeviceSettingsTest, MissingValuesAndWrongTypesReadAsZero) {
  store.load(1, 3);
  reg::KeyPath p;
  ASSERT_TRUE(reg::parseKeyPath(kDevice1, p));
  reg::Key key;
  ASSERT_EQ(reg::Key::open(registry, p, reg::Access::All, key), reg::Result::Success);
  ASSERT_EQ(key.deleteValue("ReportMode"), reg::Result::Success);
  ASSERT_EQ(key.setString("Rotation", "2"), reg::Result::Success);
  // 0 is in the range of RightStatus, so a missing value treated as a plain 0 would be kept. The
  // load repairs it to 1 only because checked() singles out FileNotFound.
  ASSERT_EQ(key.deleteValue("RightStatus"), reg::Result::Success);
  const LoadedSettings s = store.load(1, 3);
  EXPECT_EQ(s.reportMode, 2);
  EXPECT_EQ(stored("ReportMode"), 2u);  // missing counts as invalid: repaired
  EXPECT_TRUE(s.rightClickEnabled);
  EXPECT_EQ(stored("RightStatus"), 1u);
  EXPECT_EQ(s.rotation, 0);  // a string reads as 0, which is valid: left as it is
  // Still readable as a string, so the load did not put a number in its place.
  std::string text;
  EXPECT_EQ(key.queryString("Rotation", text), reg::Result::Success);
}

TEST_F(DeviceSettingsTest, DisableReportOneLoadsAsOnAndStaysOne) {
  store.load(1, 3);
  put("DisableReport", 1);
  EXPECT_FALSE(store.load(1, 3).reportingDisabled);
  EXPECT_EQ(stored("DisableReport"), 1u);
  put("DisableReport", 2);
  EXPECT_TRUE(store.load(1, 3).reportingDisabled);
}

TEST_F(DeviceSettingsTest, CollinearCalibrationIsReplacedInMemoryOnly) {
  store.load(1, 3);
  // Each reading is within 1 to 4095, so the check of single values passes them all. Only together
  // do (100,100), (200,200) and (300,300) fail, as points on one line.
  ASSERT_EQ(store.writeCalibrationReadings(1, {100, 100, 200, 200, 300, 300, 3968, 128}), reg::Result::Success);
  const LoadedSettings s = store.load(1, 3);
  EXPECT_TRUE(s.calibrationReplaced);
  EXPECT_EQ(s.calibration, Calibration{});
  EXPECT_EQ(stored("CP1X"), 100u);
  EXPECT_EQ(stored("CP3Y"), 300u);
}

TEST_F(DeviceSettingsTest, ControlCodeWritesStoreUncheckedAndComPortIsRead) {
  EXPECT_EQ(store.writeRotation(1, 7), reg::Result::FileNotFound);  // no device key yet
  store.load(1, 3);
  // 7 is outside 0 to 3 but is stored as it is; the range is applied at the next load.
  EXPECT_EQ(store.writeRotation(1, 7), reg::Result::Success);
  EXPECT_EQ(stored("Rotation"), 7u);
  store.writeReportMode(1, 3);
  store.writeDisableReport(1, 2);
  store.writeUpSound(1, false);
  store.writeDownSound(1, false);
  store.writeRightStatus(1, true);
  store.writeBasePoint(1, 3000, 200);
  EXPECT_EQ(stored("ReportMode"), 3u);
  EXPECT_EQ(stored("DisableReport"), 2u);
  EXPECT_EQ(stored("UpSound"), 0u);
  EXPECT_EQ(stored("DownSound"), 0u);
  EXPECT_EQ(stored("RightStatus"), 1u);
  EXPECT_EQ(stored("BPX"), 3000u);
  EXPECT_EQ(stored("BPY"), 200u);

  EXPECT_EQ(store.readComPort(1), 3u);
  EXPECT_EQ(store.readComPort(0), 0u);
  // 16 is above the row's maximum of 15, and readComPort() returns it without a range check.
  put("COMPORT", 16);
  EXPECT_EQ(store.readComPort(1), 16u);
}

// A store that cannot be written is read: the slot takes the values it holds, an invalid
// one is repaired in memory only, and the load says that it could not save. The load runs
// in a child that is not root when the tests run as root, since root may write any file.
TEST(DeviceSettingsFileTest, ReadOnlyStoreIsReadAndTheLoadSaysItCouldNotSave) {
  tpx::testing::Sandbox sandbox;
  {
    // The values differ from those of a new key, so finding them later proves they were read from
    // the file. BPX 0 is the one that needs a repair.
    reg::Registry writable(sandbox.machineRegistry(), sandbox.userRegistry());
    DeviceSettingsStore(writable).load(1, 3);
    for (const auto& [name, value] : {std::pair<const char*, uint32_t>{"Rotation", 2},
                                      {"ReportMode", 3},
                                      {"DisableReport", 2},
                                      {"RightStatus", 1},
                                      {"CP2X", 3000},
                                      {"BPX", 0}})
      ASSERT_EQ(reg::setDword(writable, kDevice1, name, value), reg::Result::Success) << name;
  }
  ASSERT_EQ(::chmod(sandbox.machineRegistry().c_str(), 0444), 0);
  ASSERT_EQ(::chmod(sandbox.dir().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(100);
    reg::Registry readOnly(sandbox.machineRegistry(), sandbox.userRegistry());
    std::string said;
    // Port 5 differs from the stored 3, so a COMPORT write that got through would show at the end.
    const LoadedSettings s = DeviceSettingsStore(readOnly, [&](const std::string& text) { said = text; }).load(1, 5);
    const bool checks[] = {
        s.rotation == 2,
        s.reportMode == 3,
        s.reportingDisabled,
        s.rightClickEnabled,
        s.calibration.cp2x == 3000,
        s.calibration.bpx == 3968,  // repaired in memory
        said.find("could not be written") != std::string::npos,
    };
    // The exit status carries the result, as a failed expectation in the child would not reach the
    // parent's test: a wrong bpx, at index 5, exits with 6. _exit also skips the destructors, so
    // the child leaves the sandbox to the parent.
    for (size_t i = 0; i < std::size(checks); ++i)
      if (!checks[i]) _exit(static_cast<int>(i + 1));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 to 7: the check that failed; 100: no other user";
  // Read through a new Registry on the same files: BPX is still 0 and COMPORT still 3, so neither
  // the repair nor the port was saved.
  reg::Registry after(sandbox.machineRegistry(), sandbox.userRegistry());
  uint32_t v = 0;
  EXPECT_EQ(reg::queryDword(after, kDevice1, "BPX", v), reg::Result::Success);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(reg::queryDword(after, kDevice1, "COMPORT", v), reg::Result::Success);
  EXPECT_EQ(v, 3u);
}

}  // namespace
}  // namespace tpx::driver
