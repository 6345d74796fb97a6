// Several processes share one store: the driver, the service and the tools all write it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tpx/platform/store/registry.h"
#include "tpx/testing/sandbox.h"

namespace tpx::reg {
namespace {

// Two forked children write to one key at the same time, and the parent checks afterwards that
// every write is there.
TEST(RegistryConcurrencyTest, TwoProcessesWritingOneStoreLoseNothing) {
  testing::Sandbox sandbox;
  constexpr int kPerWriter = 150;
  KeyPath p;
  ASSERT_TRUE(parseKeyPath("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx", p));

  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    if (children[w] == 0) {
      // Built after the fork so that each child has a connection of its own; SQLite connections
      // must not be carried across a fork.
      Registry r(sandbox.machineRegistry(), sandbox.userRegistry());
      for (int i = 0; i < kPerWriter; ++i) {
        Key k;
        // Each write creates or opens the shared key, as separate programs would.
        if (Key::create(r, p, Access::All, k) != Result::Success) _exit(1);
        if (k.setDword("w" + std::to_string(w) + "_" + std::to_string(i), static_cast<uint32_t>(i)) != Result::Success)
          _exit(2);
        // Both writers also fight over one name. Which value wins depends on timing, so only the
        // name's presence is checked.
        if (k.setDword("shared", static_cast<uint32_t>(w)) != Result::Success) _exit(3);
      }
      // _exit skips destructors and the googletest teardown copied from the parent.
      _exit(0);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(c, &status, 0), c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  Registry r(sandbox.machineRegistry(), sandbox.userRegistry());
  Key k;
  ASSERT_EQ(Key::open(r, p, Access::Read, k), Result::Success);
  std::set<std::string> names;
  std::string name;
  Value v;
  for (uint32_t i = 0; k.enumValue(i, name, v) == Result::Success; ++i) names.insert(name);
  // Two writers with 150 names each plus the one "shared" name make 301.
  EXPECT_EQ(names.size(), 2u * kPerWriter + 1);
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kPerWriter; ++i) EXPECT_TRUE(names.count("w" + std::to_string(w) + "_" + std::to_string(i)));
}

}  // namespace
}  // namespace tpx::reg
