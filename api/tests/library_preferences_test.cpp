// Preferences and driver information: the TpxApp values, the sound mode sent to the event
// service, the right-click helper started and stopped, the driver file's version and the
// port name; then the same against the real pieces: a service started by tpxsc and the
// helper program with its window.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "library_fixture.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/process/run_key.h"
#include "tpx/platform/process/services.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api::testing {
namespace {

namespace fs = std::filesystem;
using protocol::TouchFunction;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using tpx::testing::runProgram;

// The path comes from the running test binary, not the working directory, so the helper programs
// must be built into the same folder as the test.
std::string besideThisTest(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Works on the sandbox's stores from two sides: the tests write and read values through
// `registry`, and the calls on `lib` must see or change the same ones. Message boxes end up in
// `boxes` as "caption: text" instead of on a screen.
class PreferencesTest : public LibraryTest {
 protected:
  void SetUp() override {
    ui::setMessageBoxHandler([this](std::string_view text, std::string_view caption) {
      boxes.push_back(std::string(caption) + ": " + std::string(text));
    });
  }
  // The handler holds this fixture's `this`, so it has to go before the fixture does; a later box
  // would write into a destroyed vector.
  void TearDown() override { ui::setMessageBoxHandler({}); }

  // The preferences key (the library never creates it) and its values.
  reg::Key appKey() {
    // Creating a key that is already there opens it with its values kept, so a test may call this
    // repeatedly and still find what it stored before.
    reg::KeyPath path;
    reg::parseKeyPath(protocol::kTpxAppKey, path);
    reg::Key key;
    EXPECT_EQ(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
    return key;
  }
  // A missing key, a missing value and a failed read all give nullopt. Tests that expect no value
  // therefore call createRunKey first, so that the key itself is known to exist.
  std::optional<std::string> runValue() {
    std::string value;
    if (reg::queryString(registry, runkey::kRunKey, protocol::kSidekeyRunValue, value) != reg::Result::Success)
      return std::nullopt;
    return value;
  }
  void createRunKey() {
    reg::KeyPath path;
    reg::parseKeyPath(runkey::kRunKey, path);
    reg::Key key;
    ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
  }
  uint32_t manualRight() {
    // No test stores 99, so a read that leaves `v` alone cannot pass for 0, 1 or 7.
    uint32_t v = 99;
    appKey().queryDword(protocol::kManualRightValue, v);
    return v;
  }

  // Waits (real time) until the service reports RUNNING.
  bool runningWithin(const std::string& name, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    svc::ServiceManager manager;
    svc::Service service;
    if (svc::ServiceManager::open(registry, reg::Access::Read, manager) != svc::Error::Success ||
        manager.openService(name, service) != svc::Error::Success)
      return false;
    svc::Status status;
    // The loop also ends when the query itself fails, which is why the state is compared once more
    // after it.
    while (service.queryStatus(status) == svc::Error::Success && status.currentState != svc::State::Running) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status.currentState == svc::State::Running;
  }

  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  std::vector<std::string> boxes;
};

TEST_F(PreferencesTest, SoundTypeAndManualRightAreReadFromTheKey) {
  EXPECT_EQ(lib.getSoundType(), 0);  // no key: no message either
  EXPECT_EQ(lib.getManualRightClickStatus(), 0);
  // `stored` goes into both values; nullopt means the key exists but neither value does. `boxes`
  // is the number of messages both getters together may raise.
  struct Case {
    std::optional<uint32_t> stored;
    uint8_t soundType;
    int32_t manualRight;
    size_t boxes;
  };
  // Sound types 1 and 2 come back as stored and anything else reads as 0, while the right-click
  // status is 1 for a stored 1 only: a stored 2 gives 2 and 0. The case without values stays last
  // because the check after the loop reads the box it leaves behind.
  for (const Case& c :
       {Case{1, 1, 1, 0}, Case{2, 2, 0, 0}, Case{7, 0, 0, 0}, Case{0, 0, 0, 0}, Case{std::nullopt, 0, 0, 1}}) {
    boxes.clear();
    reg::Key key = appKey();
    // The key outlives each round, so without deleting, the nullopt case would still read the 0
    // stored just before it.
    key.deleteValue(protocol::kSoundTypeValue);
    key.deleteValue(protocol::kManualRightValue);
    if (c.stored) {
      key.setDword(protocol::kSoundTypeValue, *c.stored);
      key.setDword(protocol::kManualRightValue, *c.stored);
    }
    EXPECT_EQ(lib.getSoundType(), c.soundType) << c.stored.value_or(999);
    EXPECT_EQ(lib.getManualRightClickStatus(), c.manualRight) << c.stored.value_or(999);
    EXPECT_EQ(boxes.size(), c.boxes) << c.stored.value_or(999);
  }
  EXPECT_EQ(boxes, (std::vector<std::string>{"Message: Error to Read Reg Value"}));
}

TEST_F(PreferencesTest, SoundTypeNeedsAKnownTypeAndTheService) {
  // 3 and 0 fail as unknown types. Type 1 is a known one and fails only for want of the service;
  // the test against the real service below shows it succeeding.
  EXPECT_EQ(lib.setSoundType(3), 0);
  EXPECT_EQ(lib.setSoundType(0), 0);
  EXPECT_EQ(lib.setSoundType(1), 0);  // no such service installed
}

TEST_F(PreferencesTest, HelperStartNeedsAProgramAndStopNeedsItsWindow) {
  createRunKey();
  reg::Key key = appKey();
  // Starting writes 1 and stopping writes 0, so a 7 that is still there proves a refused call left
  // the value alone.
  key.setDword(protocol::kManualRightValue, 7);
  const std::string notAProgram = sandbox.path("Sidekey");
  // The file exists but is plain text and gets no execute permission, unlike the case whose file
  // is missing.
  std::ofstream(notAProgram) << "text";
  struct Case {
    const char* what;
    std::optional<std::string> path;
  };
  // A program in a folder others may write: anybody could swap it for their own.
  const std::string open = sandbox.path("open");
  fs::create_directories(open);
  // The copy is a proper executable, which leaves the folder's permissions as the only ground for
  // refusing it.
  fs::copy_file("/bin/true", open + "/Sidekey");
  fs::permissions(open, fs::perms::all);
  for (const Case& c : {Case{"no path", std::nullopt}, Case{"empty path", ""}, Case{"not a program", notAProgram},
                        Case{"a folder", sandbox.dir()}, Case{"no such file", sandbox.path("none/Sidekey.exe")},
                        Case{"a program in a folder others may write", open + "/Sidekey"}}) {
    // Each case starts without a path, so none can succeed or fail on the path of the case before.
    key.deleteValue(protocol::kSidekeyPathValue);
    if (c.path) key.setString(protocol::kSidekeyPathValue, *c.path);
    EXPECT_EQ(lib.setManualRightClickApp(1), 0) << c.what;
    EXPECT_EQ(runValue(), std::nullopt) << c.what;
    EXPECT_EQ(manualRight(), 7u) << c.what;
  }
  // A path from a store the group may write is nobody's choice to run.
  key.setString(protocol::kSidekeyPathValue, "/bin/true");
  // The store is an SQLite database, whose recent writes may sit in the "-wal" file with "-shm" as
  // its index, so the three files change mode together. fs::permissions throws if one of them is
  // absent.
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::permissions(sandbox.machineRegistry() + suffix, fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(lib.setManualRightClickApp(1), 0);
  EXPECT_EQ(runValue(), std::nullopt);
  // The normal mode is put back before the stop is tried, so that its refusal comes from the
  // missing window and not from the store.
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::permissions(sandbox.machineRegistry() + suffix, fs::perms::group_write, fs::perm_options::remove);
  // No helper running: nothing is unregistered.
  {
    reg::KeyPath path;
    reg::parseKeyPath(runkey::kRunKey, path);
    reg::Key run;
    ASSERT_EQ(reg::Key::open(registry, path, reg::Access::All, run), reg::Result::Success);
    // The value is put there by hand: a stop that finds no helper window must leave it, and the 7
    // beside it, as they are.
    run.setString(protocol::kSidekeyRunValue, "/bin/true");
  }
  EXPECT_EQ(lib.setManualRightClickApp(0), 0);
  EXPECT_EQ(runValue(), "/bin/true");
  EXPECT_EQ(manualRight(), 7u);
}

TEST_F(PreferencesTest, DriverVersionFromTheDriverFilesRecord) {
  // A driver file of version 5.1.2600.0 (2600 = 0x0A28).
  fs::create_directories(sandbox.path("system/drivers"));
  // The record is four little-endian 16-bit numbers: 05 00 is 5, 01 00 is 1, 28 0A is 2600 and 00
  // 00 is 0. The length is passed explicitly because the text contains zero bytes.
  std::ofstream(sandbox.path("record"), std::ios::binary).write("\x05\x00\x01\x00\x28\x0A\x00\x00", 8);
  // With an output path given, objcopy leaves /bin/true as it is and writes a copy that carries
  // the record in a section named .tpxver.
  const auto r = runProgram("/usr/bin/objcopy", {"--add-section", ".tpxver=" + sandbox.path("record"), "/bin/true",
                                                 sandbox.path("system/drivers/TpxRs232")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  fs::copy_file("/bin/true", sandbox.path("system/drivers/TPXUSB"));  // no version record
  struct Case {
    int32_t handle;
    uint8_t size;
    int32_t result;
  };
  // "5.1.2600.0" has 10 characters, so size 11 just fits it with its zero and size 10 fails. 101
  // and 107 both read the serial driver's file, 200 meets the USB file without a record, and 99
  // and 108 lie outside the serial handles. No controller is opened here: the handle only selects
  // the file.
  for (const Case& c :
       {Case{101, 20, 1}, Case{107, 11, 1}, Case{101, 10, 0}, Case{200, 20, 0}, Case{108, 20, 0}, Case{99, 20, 0}}) {
    char buffer[24];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(lib.getDriverVersion(c.handle, buffer, c.size), c.result) << c.handle << "/" << int{c.size};
    if (c.result) {
      EXPECT_STREQ(buffer, "5.1.2600.0");
    } else {
      EXPECT_EQ(buffer[0], 'x');
    }
  }
  EXPECT_EQ(lib.getDriverVersion(101, nullptr, 20), 0);
}

TEST_F(PreferencesTest, DriverPortNamesTheSerialControllersPort) {
  const int32_t h = openSerial(0);
  // The new list counts only once getExistControllers has read it, so that call must come before
  // the open.
  list({"USB_DEVICE0"});
  FixtureDevice usb("TpxUsbMgr");
  lib.getExistControllers();
  const int32_t u = lib.openController("USB_DEVICE0");
  ASSERT_EQ(u, 200);
  struct Case {
    int32_t handle;
    Bytes port;
    uint8_t size;
    const char* name;  // nullptr: fails
  };
  // The size includes the closing zero: "COM3" fits in 5, "COM12" fails with 5 and fits in 6.
  // Ports 0 and 255 and an empty answer give no name.
  for (const Case& c :
       {Case{h, {3}, 5, "COM3"}, Case{h, {12}, 5, nullptr}, Case{h, {12}, 6, "COM12"}, Case{h, {0}, 20, nullptr},
        Case{h, {255}, 20, nullptr}, Case{h, {}, 20, nullptr}, Case{u, {3}, 20, nullptr}}) {
    serial.answer(TouchFunction::kGetComPort, c.port);
    // The USB driver gets a good answer too, so its case cannot fail for lack of one; the last
    // check shows it was not even asked.
    usb.answer(TouchFunction::kGetComPort, c.port);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(lib.getDriverPort(c.handle, buffer, c.size), c.name ? 1 : 0) << c.handle << "/" << int{c.size};
    if (c.name) {
      EXPECT_STREQ(buffer, c.name);
    } else {
      EXPECT_EQ(buffer[0], 'x');
    }
  }
  EXPECT_EQ(lib.getDriverPort(h, nullptr, 5), 0);
  EXPECT_EQ(usb.requestsOf(TouchFunction::kGetComPort).size(), 0u);
}

TEST_F(PreferencesTest, UpEventHandleGivesTheDriversByte) {
  const int32_t h = openSerial(1);
  Event event(true, false);
  ASSERT_TRUE(event.valid());
  const auto fd = static_cast<uint32_t>(event.handle());
  // The driver's answer byte is passed on unchanged, 7 included, and an answer without a byte
  // counts as 0.
  for (const auto& [answer, result] : std::vector<std::pair<Bytes, uint8_t>>{{{}, 0}, {{1}, 1}, {{7}, 7}}) {
    serial.answer(TouchFunction::kSetUpEvent, answer);
    EXPECT_EQ(lib.setUpEventHandle(h, fd), result);
  }
  const auto sent = serial.requestsOf(TouchFunction::kSetUpEvent).back();
  // The request is the device byte, 1 for the controller opened above, followed by the descriptor
  // number as four little-endian bytes.
  Bytes expected{1};
  protocol::appendU32(expected, fd);
  EXPECT_EQ(sent.input, expected);
  // A descriptor number means nothing in another process, so the descriptor itself has to travel
  // with the request.
  EXPECT_TRUE(sent.hadFd);
  EXPECT_EQ(lib.setUpEventHandle(204, fd), 0);
}

// ---- Against the real pieces ----

TEST_F(PreferencesTest, TheEventServiceStartedByTpxscReceivesTheSoundControls) {
  // The service's log is read from this folder further down, so the folder is made before the
  // service starts.
  fs::create_directories(sandbox.path("system"));
  const std::string tpxsc = tpx::testing::programPath("tpxsc");
  const std::string name = protocol::kEventServiceName;
  // What follows "binPath=" is a single argument that holds a whole command line; the inner quotes
  // keep the program path and the service name apart even if one contains a blank.
  auto r = runProgram(tpxsc,
                      {"create", name, "binPath=", "\"" + besideThisTest("tpx_test_service") + "\" \"" + name + "\""});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(lib.setSoundType(1), 0);  // installed but not running
  r = runProgram(tpxsc, {"start", name});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // A service still starting refuses controls: the controls go once it runs.
  ASSERT_TRUE(runningWithin(name, 30s));
  EXPECT_EQ(lib.setSoundType(1), 1);
  EXPECT_EQ(lib.setSoundType(2), 1);
  EXPECT_EQ(lib.setSoundType(3), 0);
  // Type 1 arrives as control 222 and type 2 as 223, in the order of the calls. Another process
  // writes the log, hence the wait instead of a single read.
  EXPECT_TRUE(tpx::testing::waitForText(sandbox.path("system/service.log"), "control 222\ncontrol 223\n"))
      << tpx::testing::readFile(sandbox.path("system/service.log"));
  r = runProgram(tpxsc, {"stop", name});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(PreferencesTest, TheHelperStartsRegisteredAndEndsThroughItsWindow) {
  createRunKey();
  // Written as the preference setter writes it, with ".exe".
  const std::string helper = besideThisTest("tpx_rclick_window") + ".exe";
  appKey().setString(protocol::kSidekeyPathValue, helper);
  // Starting from 0 makes sure the 1 read below was written by the call.
  appKey().setDword(protocol::kManualRightValue, 0);
  ASSERT_EQ(lib.setManualRightClickApp(1), 1);
  EXPECT_EQ(runValue(), helper);
  EXPECT_EQ(manualRight(), 1u);
  EXPECT_EQ(lib.getManualRightClickStatus(), 1);
  // The start returns before the window is sure to exist, and a stop finds the helper by that
  // window. Without this wait the stop could come too early and return 0.
  ASSERT_TRUE(eventually([] { return win::findWindow(std::nullopt, "RClick").has_value(); }));

  ASSERT_EQ(lib.setManualRightClickApp(0), 1);
  EXPECT_TRUE(eventually([] { return !win::findWindow(std::nullopt, "RClick").has_value(); }));
  EXPECT_EQ(runValue(), std::nullopt);
  EXPECT_EQ(manualRight(), 0u);
  EXPECT_EQ(lib.setManualRightClickApp(0), 0);  // nothing left to stop
}

// The log-on starter splits the Run key's command line: a path with a blank is written
// quoted, as the event service writes its own.
TEST_F(PreferencesTest, AHelperPathWithABlankIsWrittenQuoted) {
  createRunKey();
  fs::create_directories(sandbox.path("my tools"));
  const std::string helper = sandbox.path("my tools/tpx_rclick_window");
  // A link gives the program a path with a blank without copying it.
  fs::create_symlink(besideThisTest("tpx_rclick_window"), helper);
  appKey().setString(protocol::kSidekeyPathValue, helper);
  ASSERT_EQ(lib.setManualRightClickApp(1), 1);
  EXPECT_EQ(runValue(), "\"" + helper + "\"");
  ASSERT_TRUE(eventually([] { return win::findWindow(std::nullopt, "RClick").has_value(); }));
  ASSERT_EQ(lib.setManualRightClickApp(0), 1);
  // Waiting for the window to go keeps this helper from being found by a later test that looks for
  // "RClick".
  EXPECT_TRUE(eventually([] { return !win::findWindow(std::nullopt, "RClick").has_value(); }));
}

}  // namespace
}  // namespace tpx::api::testing
