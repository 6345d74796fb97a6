// Who may change what the root programs trust, checked as a second user: the machine store
// set up by tpx-store-setup (an older single store migrated), and what a member of the
// store's group can and cannot write, start or stop. Needs root and setpriv.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tpx/platform/process/services.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

// asMember gives this number as the member's primary group too. It differs from kGroup, so what
// access the group bits on the store grant the member comes from the supplementary group alone.
constexpr uid_t kMemberUid = 65534;
constexpr gid_t kGroup = 65533;  // the store's group in these tests
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

// Runs SQL on a store file directly, as an older program would have written it.
void sql(const std::string& file, const std::string& statement) {
  // The function is void because gtest's ASSERT macros return without a value. A failed open ends
  // only this function, not the calling test.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // sqlite3_exec allocates the message, so it is freed with SQLite's own function, which accepts
  // null when the statement succeeded.
  sqlite3_free(error);
  sqlite3_close(db);
}

// How many bytes of data the values of this name hold in a store file.
int dataBytes(const std::string& file, const std::string& name) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* s = nullptr;
  // TOTAL gives 0 when no row matches, where SUM would give NULL, and an aggregate without GROUP
  // BY still yields one row. So 0 means that the file was read and holds no such data, while -1
  // means that the open or the query failed.
  sqlite3_prepare_v2(db, "SELECT TOTAL(length(data)) FROM vals WHERE name=?", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

class StoreTrustTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running. Mode 0711 lets other users pass through the
  // sandbox folder without listing it. The variables are set before a test opens the store or
  // starts a program.
  void SetUp() override {
    if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    // The member must reach the store's folder through the sandbox.
    ASSERT_EQ(::chmod(sandbox.dir().c_str(), 0711), 0);
    ::setenv("TPX_REGISTRY", store().c_str(), 1);
    ::setenv("TPXSTORE", testing::programPath("tpxstore").c_str(), 1);
  }

  std::string folder() const { return sandbox.path("lib"); }
  std::string store() const { return folder() + "/registry.db"; }
  // Tests never hand this path to a Registry. They pass store() alone and still read member values
  // after setup, so only the direct SQL checks and the mode checks name this file.
  std::string members() const { return folder() + "/members.db"; }

  // Runs the script from the source tree, as root, on the test's folder. The group is passed as a
  // number, so it needs no entry in the system's group list. Callers check the exit code, and
  // write the root keys first so that there is a store to migrate.
  testing::ProgramResult setUpStore() {
    return testing::runProgram("/bin/sh",
                               {TPX_SOURCE_DIR "/packaging/tpx-store-setup", folder(), std::to_string(kGroup)});
  }
  // Runs one of the built programs as a member of the store's group.
  testing::ProgramResult asMember(const std::string& program, std::vector<std::string> args) {
    // setpriv's options go in front and "--" ends them, so the program's own switches are not read
    // as setpriv's. {"query", key} becomes --reuid=65534 --regid=65534 --groups=65533
    // --inh-caps=-all -- tpxreg query key, with tpxreg as a full path. The list is taken by value,
    // so the caller's copy stays as it was.
    args.insert(args.begin(),
                {"--reuid=" + std::to_string(kMemberUid), "--regid=" + std::to_string(kMemberUid),
                 "--groups=" + std::to_string(kGroup), "--inh-caps=-all", "--", testing::programPath(program)});
    return testing::runProgram(kSetpriv, args);
  }
  // The keys root writes at installation.
  void writeRootKeys() {
    // Declared before the keys, so it outlives them. Both are gone when the function returns, so
    // this connection is not held open while the setup script works on the file.
    reg::Registry registry(store(), sandbox.userRegistry());
    reg::Key key;
    ASSERT_EQ(reg::openKey(registry, "HKLM", reg::Access::All, key), reg::Result::Success);
    reg::Key service, device, app, run;
    ASSERT_EQ(key.createSubkey("SYSTEM\\CurrentControlSet\\Services\\Halvane Service", reg::Access::All, service),
              reg::Result::Success);
    service.setString("ImagePath", "/usr/bin/true");
    service.setDword("Start", svc::kAutoStart);
    reg::KeyPath p;
    // The migration test's INSERT takes its key id from this key's row. Without the key the SELECT
    // would match nothing and no old value would be planted.
    ASSERT_TRUE(reg::parseKeyPath(protocol::deviceKey(0), p));
    ASSERT_EQ(reg::Key::create(registry, p, reg::Access::All, device), reg::Result::Success);
    // The member later deletes this value, so it must exist for that case to succeed.
    ASSERT_EQ(reg::setDword(registry, protocol::kTpxRootKey, protocol::controllerListValue(1), 1),
              reg::Result::Success);
    ASSERT_TRUE(reg::parseKeyPath(protocol::kTpxAppKey, p));
    ASSERT_EQ(reg::Key::create(registry, p, reg::Access::All, app), reg::Result::Success);
    app.setString(protocol::kSidekeyPathValue, "/usr/bin/true");
    ASSERT_TRUE(reg::parseKeyPath("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", p));
    // The key is left empty but present, so the Run-key case tests adding a value to an existing
    // key, not creating a key.
    ASSERT_EQ(reg::Key::create(registry, p, reg::Access::All, run), reg::Result::Success);
  }

  testing::Sandbox sandbox;
};

TEST_F(StoreTrustTest, SetupMigratesAnOlderStoreAndGivesEachFileItsOwnerAndMode) {
  writeRootKeys();
  // An older store held the member values in the one file, group-writable.
  sql(store(),
      "INSERT INTO vals(key, name, fold, type, data) SELECT id, 'COMPORT', 'comport', 4, x'05000000' FROM keys "
      "WHERE fold='device0'");
  // Results are ignored because the side files may not exist at this point.
  for (const char* f : {"", "-wal", "-shm"}) ::chmod((store() + f).c_str(), 0664);

  // The checks follow both runs, so they see the state that the second one leaves.
  for (int run = 0; run < 2; ++run) {  // a second run changes nothing
    const auto result = setUpStore();
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  // 0750 lets the group enter and list the folder but not create, rename or remove files in it, so
  // a member cannot swap registry.db for another file. The mask 07777 drops the file type and
  // keeps the setuid, setgid and sticky bits in the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_gid, kGroup);
  for (const auto& [file, mode] : {std::pair{store(), 0640u}, {members(), 0660u}}) {
    // The side files must exist after setup, since a member cannot create them in a 0750 folder.
    // They carry their database's mode: read-only for the group beside registry.db, writable
    // beside members.db.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      ASSERT_EQ(::stat((file + suffix).c_str(), &st), 0) << file << suffix;
      EXPECT_EQ(st.st_mode & 07777, mode) << file << suffix;
      EXPECT_EQ(st.st_uid, 0u) << file << suffix;
      EXPECT_EQ(st.st_gid, kGroup) << file << suffix;
    }
  }
  // The four planted bytes must have moved, not been copied: 0 left in the root store and 4 in the
  // member file.
  EXPECT_EQ(dataBytes(store(), "COMPORT"), 0);
  EXPECT_EQ(dataBytes(members(), "COMPORT"), 4);
  reg::Registry registry(store(), sandbox.userRegistry());
  // The bytes 05 00 00 00 are a little-endian 5. The registry was given only the root store's
  // path, so this also shows that it finds the migrated value in the other file.
  uint32_t port = 0;
  EXPECT_EQ(reg::queryDword(registry, protocol::deviceKey(0), protocol::kComPortValue, port), reg::Result::Success);
  EXPECT_EQ(port, 5u);
}

TEST_F(StoreTrustTest, AMemberWritesOnlyTheMemberValuesAndReadsTheRest) {
  writeRootKeys();
  ASSERT_EQ(setUpStore().exitCode, 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool allowed;
  };
  const std::string app = protocol::kTpxAppKey;
  // Permission goes by value, not by key. In the device key the port may be written but Calibrated
  // may not, and the app key and the driver's root key each have one allowed and one refused value
  // too. The /f switch rules out the other reasons to fail, an existing value or an unanswered
  // prompt.
  const Case cases[] = {
      {"a service's program",
       {"add", std::string(kServicesKey) + "\\Halvane Service", "/v", "ImagePath", "/d", "/tmp/evil", "/f"},
       false},
      {"a new service",
       {"add", std::string(kServicesKey) + "\\Evil", "/v", "ImagePath", "/d", "/tmp/evil", "/f"},
       false},
      {"a Run-key command",
       {"add", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "Evil", "/d", "/tmp/evil", "/f"},
       false},
      {"the helper's path", {"add", app, "/v", protocol::kSidekeyPathValue, "/d", "/tmp/evil", "/f"}, false},
      {"junk in the driver's key", {"add", protocol::kTpxRootKey, "/v", "Junk", "/d", "x", "/f"}, false},
      {"a device setting",
       {"add", protocol::deviceKey(0), "/v", "Calibrated", "/t", "REG_DWORD", "/d", "1", "/f"},
       false},
      {"the helper switch", {"add", app, "/v", protocol::kManualRightValue, "/t", "REG_DWORD", "/d", "1", "/f"}, true},
      {"a slot's port",
       {"add", protocol::deviceKey(0), "/v", protocol::kComPortValue, "/t", "REG_DWORD", "/d", "4", "/f"},
       true},
      {"the controller list", {"delete", protocol::kTpxRootKey, "/v", protocol::controllerListValue(1), "/f"}, true},
      {"a new key", {"add", std::string(protocol::kTpxRootKey) + "\\Planted", "/f"}, false},
  };
  for (const auto& c : cases) {
    const auto result = asMember("tpxreg", c.args);
    EXPECT_EQ(result.exitCode == 0, c.allowed) << c.what << ": " << result.out << result.err;
    // tpxreg also exits with 1 on bad input, so the message must show that access was the reason.
    if (!c.allowed) {
      EXPECT_NE(result.err.find("Access is denied"), std::string::npos) << c.what << ": " << result.err;
    }
  }
  // What was refused is as root left it; what was allowed is there.
  reg::Registry registry(store(), sandbox.userRegistry());
  std::string path;
  EXPECT_EQ(reg::queryString(registry, std::string(kServicesKey) + "\\Halvane Service", "ImagePath", path),
            reg::Result::Success);
  EXPECT_EQ(path, "/usr/bin/true");
  uint32_t port = 0;
  // Root set no port in this test, so success with 4 can only come from the member's write.
  EXPECT_EQ(reg::queryDword(registry, protocol::deviceKey(0), protocol::kComPortValue, port), reg::Result::Success);
  EXPECT_EQ(port, 4u);
  // A member reads the root-only values.
  const auto read = asMember("tpxreg", {"query", app, "/v", protocol::kSidekeyPathValue});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("/usr/bin/true"), std::string::npos) << read.out;
}

TEST_F(StoreTrustTest, OnlyRootStopsAServiceAndNothingRunsFromAStoreMembersCouldWrite) {
  writeRootKeys();
  ASSERT_EQ(setUpStore().exitCode, 0);
  const std::string runtime = sandbox.runtimeDir();
  // The folders exist with mode 0755 before the service starts, so the second user can pass
  // through them.
  std::filesystem::create_directories(runtime + "/services");
  ::chmod(runtime.c_str(), 0755);
  ::chmod((runtime + "/services").c_str(), 0755);
  reg::Registry registry(store(), sandbox.userRegistry());
  svc::ServiceManager manager;
  ASSERT_EQ(svc::ServiceManager::open(registry, reg::Access::All, manager), svc::Error::Success);
  svc::Config config;
  config.imagePath = testing::programPath("../tests/tpx_test_service") + " TrustService";
  svc::Service service;
  ASSERT_EQ(manager.create("TrustService", config, &service), svc::Error::Success);
  // This start succeeds with registry.db at 0640, which makes it the baseline for the refusals at
  // the end, where the mode differs.
  ASSERT_EQ(service.start(), svc::Error::Success);
  // The socket open to the member, as to a member of tpx.
  ASSERT_EQ(::chmod(svc::controlSocketPath("TrustService").c_str(), 0666), 0);

  for (const char* code : {"1", "5"}) {
    // With the socket at 0666 its file mode cannot be what stops the member, so the refusal has to
    // come from the service side or the tool. "FAILED 5" is expected for both codes, so its 5 is
    // an error number and not the control code.
    const auto result = asMember("tpxsc", {"control", "TrustService", code});
    EXPECT_NE(result.exitCode, 0) << code;
    EXPECT_NE(result.err.find("FAILED 5"), std::string::npos) << code << ": " << result.err;
  }
  svc::Status status;
  ASSERT_EQ(service.queryStatus(status), svc::Error::Success);
  EXPECT_EQ(status.currentState, svc::State::Running);
  // The same request succeeds for root, so the refusals above depended on who asked.
  EXPECT_EQ(service.control(svc::kControlStop, status), svc::Error::Success);

  // The same service is not started once its store can be written by the group.
  for (int i = 0;
       i < 100 && service.queryStatus(status) == svc::Error::Success && status.currentState != svc::State::Stopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above allows up to 100 x 50 ms, about 5 s, for the stop, so that the start is not
  // tried on a running service. 0660 adds just the group's write bit to 0640.
  ASSERT_EQ(::chmod(store().c_str(), 0660), 0);
  EXPECT_EQ(service.start(), svc::Error::AccessDenied);
  // Run directly, not through asMember: even root is refused, on this second way to launch the
  // service as well as through start().
  const auto exec = testing::runProgram(testing::programPath("tpxsc"), {"exec", "TrustService"});
  EXPECT_NE(exec.exitCode, 0);
  EXPECT_NE(exec.err.find("refused"), std::string::npos) << exec.err;
}

}  // namespace
}  // namespace tpx
