// The private runtime folder without XDG_RUNTIME_DIR: a name in the shared temporary folder
// that somebody else took first must not stop this user's programs.
#include "tpx/platform/process/locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "tpx/testing/sandbox.h"

namespace tpx::locations {
namespace {

// Sets an environment variable for one scope, or removes it (nullopt).
class ScopedEnv {
 public:
  // The old value is copied into a string, because the pointer from getenv may become invalid once
  // the variable is changed.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was set but empty comes back as empty, and one that was not set is removed
  // again.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Kept as a pointer, so the name must outlive the guard; the callers here pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

enum class Planted { Nothing, File, FolderOfOther, LinkToOwnFolder };

TEST(PrivateDirTest, ANameTakenByAnotherUserGivesAFolderInTheUsersOwnHome) {
  struct Case {
    const char* what;
    Planted planted;
    bool shared;  // the shared name is used
  };
  const Case cases[] = {
      {"nothing planted", Planted::Nothing, true},
      {"a file under the name", Planted::File, false},
      {"another user's folder under the name", Planted::FolderOfOther, false},
      {"a link to a folder of this user", Planted::LinkToOwnFolder, false},
  };
  for (const auto& c : cases) {
    if (c.planted == Planted::FolderOfOther && ::geteuid() != 0) continue;  // only root can give a folder away
    testing::Sandbox sandbox;
    // Both folders lie in the sandbox, so the real temporary and home folders stay out of the
    // test.
    const std::string tmp = sandbox.path("tmp"), home = sandbox.path("home");
    ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    // With both XDG variables gone, the fallback under test is built from TMPDIR and HOME. The
    // guards are declared after the sandbox and so restore the environment before it is destroyed.
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt), noCache("XDG_CACHE_HOME", std::nullopt),
        tmpdir("TMPDIR", tmp), homeDir("HOME", home);
    // The name is predictable, for example tpx-1000 for user 1000, which is what lets another user
    // take it first.
    const std::string shared = tmp + "/tpx-" + std::to_string(::getuid());
    switch (c.planted) {
      case Planted::Nothing: break;
      case Planted::File: std::ofstream(shared) << "taken"; break;
      case Planted::FolderOfOther:
        ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        break;
      // The target belongs to this user and has mode 0700, so the link itself is the one thing
      // that can rule the name out.
      case Planted::LinkToOwnFolder:
        ASSERT_EQ(::mkdir(sandbox.path("mine").c_str(), 0700), 0);
        ASSERT_EQ(::symlink(sandbox.path("mine").c_str(), shared.c_str()), 0);
        break;
    }
    std::string error;
    const auto dir = userPrivateDir(&error);
    ASSERT_TRUE(dir) << c.what << ": " << error;
    if (c.shared) {
      EXPECT_EQ(*dir, shared) << c.what;
    } else {
      // rfind with position 0 is a prefix test; what follows "tpx-run-" is left open.
      EXPECT_EQ(dir->rfind(home + "/.cache/tpx-run-", 0), 0u) << c.what << ": " << *dir;
    }
    // lstat does not follow links, so a returned path that is itself a link fails the folder
    // check.
    struct stat st {};
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_uid, ::getuid()) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    // The second call finds the folder that the first one left and must accept it instead of
    // choosing another.
    EXPECT_EQ(userPrivateDir(), dir) << c.what << ": the same folder every time";
  }
}

}  // namespace
}  // namespace tpx::locations
