/*
 * Lays out programs, folders, a link and a registry in a sandbox, sets their modes and owners, and
 * checks the verdicts of trustedProgram and rootOnly. Refusals are checked along with the reason
 * text, which has to name the cause. The program cases are table-driven with a fresh sandbox each,
 * while the registry test changes one file's mode at a time on a single registry.
 */
#include "tpx/platform/store/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace tpx::trust {
namespace {

// Has to differ from root's uid only, because the cases that use it run as root alone.
constexpr uid_t kOtherUid = 65534;

// A program in a folder of its own, both with the modes and owners a case gives.
struct Layout {
  const char* what;
  mode_t dirMode;
  mode_t fileMode;
  bool fileOfOther;  // the program belongs to another user (root only can arrange it)
  bool trusted;
};

TEST(TrustTest, ProgramsRunOnlyWhenNobodyElseCanChangeThemOrTheirFolders) {
  // In a sticky folder only a file's owner, the folder's owner or root may rename or remove it, so
  // 01777 passes where 0777 fails.
  const Layout cases[] = {
      {"root's program in root's folder", 0755, 0755, false, true},
      {"program writable by the group", 0755, 0775, false, false},
      {"program writable by others", 0755, 0757, false, false},
      {"folder writable by the group", 0775, 0755, false, false},
      {"folder writable by everybody", 0777, 0755, false, false},
      {"sticky folder writable by everybody, program root's", 01777, 0755, false, true},
      {"not executable", 0755, 0644, false, false},
      {"program of another user", 0755, 0755, true, false},
      {"program of another user in a sticky folder", 01777, 0755, true, false},
  };
  for (const auto& c : cases) {
    if (c.fileOfOther && ::geteuid() != 0) continue;  // only root can give a file away
    testing::Sandbox sandbox;
    const std::string dir = sandbox.path("bin");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string program = dir + "/helper";
    std::ofstream(program) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(program.c_str(), c.fileMode), 0);
    // The umask filters the modes mkdir and ofstream create with: under 022 a requested 0777 would
    // end up 0755. Explicit chmod calls give the exact bits of the case.
    ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
    if (c.fileOfOther) {
      // A gid of -1 leaves the group as it is.
      ASSERT_EQ(::chown(program.c_str(), kOtherUid, static_cast<gid_t>(-1)), 0);
    }
    std::string why;
    EXPECT_EQ(trustedProgram(program, &why), c.trusted) << c.what << ": " << why;
    if (!c.trusted) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
}

TEST(TrustTest, ALinkIsJudgedByWhatItPointsTo) {
  testing::Sandbox sandbox;
  const std::string open = sandbox.path("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  std::ofstream(open + "/helper") << "#!/bin/sh\n";
  ASSERT_EQ(::chmod((open + "/helper").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const std::string link = sandbox.path("helper");
  ASSERT_EQ(::symlink((open + "/helper").c_str(), link.c_str()), 0);
  std::string why;
  EXPECT_FALSE(trustedProgram(link, &why));
  // The reason must name the target's folder, not the one holding the link.
  EXPECT_NE(why.find(open), std::string::npos) << why;
}

// A value is root's only when it is no member value and its hive's files are root's.
TEST(TrustTest, StoreValuesAreRootOnlyWhenTheirHiveFilesAreAndTheyAreNoMemberValues) {
  testing::Sandbox sandbox;
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  reg::Key service, device;
  ASSERT_EQ(reg::openKey(registry, "HKLM", reg::Access::All, service), reg::Result::Success);
  // The same object is parent and result: it starts as HKLM and ends as the service's key.
  ASSERT_EQ(service.createSubkey("SYSTEM\\CurrentControlSet\\Services\\Halvane Service", reg::Access::All, service),
            reg::Result::Success);
  ASSERT_EQ(service.setString("ImagePath", "/usr/bin/true"), reg::Result::Success);
  reg::KeyPath devicePath;
  ASSERT_TRUE(reg::parseKeyPath(protocol::deviceKey(0), devicePath));
  ASSERT_EQ(reg::Key::create(registry, devicePath, reg::Access::All, device), reg::Result::Success);
  ASSERT_EQ(device.setDword(protocol::kComPortValue, 3), reg::Result::Success);
  ASSERT_EQ(device.setDword("Calibrated", 1), reg::Result::Success);

  std::string why;
  EXPECT_TRUE(service.rootOnly("ImagePath", &why)) << why;
  EXPECT_TRUE(device.rootOnly("Calibrated", &why)) << why;
  // Same key as Calibrated, which passed above, so the verdict belongs to the value and not to its
  // key.
  EXPECT_FALSE(device.rootOnly("comport", &why));
  EXPECT_NE(why.find("members"), std::string::npos) << why;

  // SQLite keeps its write-ahead log and shared memory in files with these suffixes. Each file is
  // put back to 0644 before the next, so a refusal can come only from the file under test.
  for (const char* file : {"", "-wal", "-shm"}) {
    const std::string path = sandbox.machineRegistry() + file;
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0) << path;
    EXPECT_FALSE(service.rootOnly("ImagePath", &why)) << path;
    EXPECT_NE(why.find(path), std::string::npos) << why;
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
  }
  // With the modes restored the value passes again: an earlier refusal must not stick.
  EXPECT_TRUE(service.rootOnly("ImagePath", &why)) << why;
}

}  // namespace
}  // namespace tpx::trust
