// tpxlogon starts every command of the Run key, without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tpx/platform/registry.h"
#include "tpx/platform/run_key.h"
#include "tpx/testing/sandbox.h"

namespace tpx::runkey {
namespace {

TEST(RunKey, TpxlogonStartsEachCommandWithItsArgumentsAndReportsTheOnesThatCannotStart) {
  tpx::testing::Sandbox sandbox;
  const std::string script = sandbox.path("my tool.sh");
  // Writes each argument in brackets on a line of its own, into a file named after the script, so
  // the splitting can be read back.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"\n";
  ::chmod(script.c_str(), 0755);
  {
    reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    reg::KeyPath path;
    ASSERT_TRUE(reg::parseKeyPath(kRunKey, path));
    reg::Key run;
    ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, run), reg::Result::Success);
    // Three arguments are expected: "two words", ";touch" and the path. A shell would end the
    // command at the semicolon and create the file, which the last check rules out.
    run.setString("Tool", "\"" + script + "\" \"two words\" ;touch " + sandbox.path("pwned"));
    // Not a string, so it is neither started nor reported.
    run.setDword("NotACommand", 1);
    run.setString("Gone", sandbox.path("missing.exe") + " -x");
  }
  const auto r = tpx::testing::runProgram(tpx::testing::programPath("tpxlogon"), {});
  // One command that cannot start makes the status 1, but Tool is started all the same.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("started \"Tool\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cannot start \"Gone\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("NotACommand"), std::string::npos);
  // The script may still be running when tpxlogon returns, so this waits for its last argument.
  ASSERT_TRUE(tpx::testing::waitForText(script + ".out", "pwned]"));
  EXPECT_EQ(tpx::testing::readFile(script + ".out"), "[two words]\n[;touch]\n[" + sandbox.path("pwned") + "]\n");
  EXPECT_FALSE(std::ifstream(sandbox.path("pwned")).good());
}

TEST(RunKey, NoKeyStartsNothing) {
  tpx::testing::Sandbox sandbox;
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  EXPECT_TRUE(startRunKeyCommands(registry).empty());
}

}  // namespace
}  // namespace tpx::runkey
