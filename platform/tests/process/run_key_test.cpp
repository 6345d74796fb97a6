// tpxlogon starts every command of the Run key, without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tpx/platform/process/process.h"
#include "tpx/platform/process/run_key.h"
#include "tpx/platform/store/registry.h"
#include "tpx/testing/sandbox.h"

namespace tpx::runkey {
namespace {

TEST(RunKey, TpxlogonStartsEachCommandWithItsArgumentsAndReportsTheOnesThatCannotStart) {
  tpx::testing::Sandbox sandbox;
  const std::string script = sandbox.path("my tool.sh");
  // The script writes each argument in brackets on its own line, so the split between arguments
  // can be read from the output.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"\n";
  ::chmod(script.c_str(), 0755);
  {
    // The inner scope closes the key and the registry before tpxlogon opens the same store from
    // its own process.
    reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    reg::KeyPath path;
    ASSERT_TRUE(reg::parseKeyPath(kRunKey, path));
    reg::Key run;
    ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, run), reg::Result::Success);
    // A shell would end the command at the semicolon and run touch. Here ";touch" and the path
    // must arrive as two ordinary arguments after "two words".
    run.setString("Tool", "\"" + script + "\" \"two words\" ;touch " + sandbox.path("pwned"));
    // A value that is not a string is passed over without a message, unlike "Gone", whose program
    // is missing.
    run.setDword("NotACommand", 1);
    run.setString("Gone", sandbox.path("missing.exe") + " -x");
  }
  const auto r = tpx::testing::runProgram(tpx::testing::programPath("tpxlogon"), {});
  // One command that cannot start is enough for exit code 1, although "Tool" was started.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("started \"Tool\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cannot start \"Gone\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("NotACommand"), std::string::npos);
  // The script may outlive tpxlogon, so the test waits for the end of its last line before
  // comparing the whole output.
  ASSERT_TRUE(tpx::testing::waitForText(script + ".out", "pwned]"));
  EXPECT_EQ(tpx::testing::readFile(script + ".out"), "[two words]\n[;touch]\n[" + sandbox.path("pwned") + "]\n");
  EXPECT_FALSE(std::ifstream(sandbox.path("pwned")).good());
}

// A command starts in every user's session only when root alone could have put it there:
// its value in a store nobody else may write, its program in folders nobody else may write.
TEST(RunKey, ACommandOthersCouldHaveChangedIsRefusedAndSaysWhy) {
  // The case varies one condition at a time against the first row; reason is a part of the
  // expected message and also decides whether a start is expected.
  struct Case {
    const char* what;
    mode_t storeMode;
    mode_t folderMode;
    bool programOfOther;  // needs root to arrange
    const char* reason;   // empty: started
  };
  const Case cases[] = {
      {"root's command", 0644, 0755, false, ""},
      {"a store the group may write", 0664, 0755, false, "registry.db is writable"},
      {"a program in a folder the group may write", 0644, 0775, false, "tools is writable"},
      {"a program of another user", 0644, 0755, true, "belongs to user"},
  };
  for (const auto& c : cases) {
    if (c.programOfOther && ::geteuid() != 0) continue;
    tpx::testing::Sandbox sandbox;
    const std::string folder = sandbox.path("tools");
    ASSERT_EQ(::mkdir(folder.c_str(), c.folderMode), 0);
    // mkdir applies the umask, which with 022 would turn 0775 into 0755 and lose the case; chmod
    // sets the mode exactly.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string program = folder + "/tool";
    std::ofstream(program) << "#!/bin/sh\necho ran > \"$0.out\"\n";
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    if (c.programOfOther) {
      // A group of -1 leaves the group unchanged, so the owner is the one difference.
      ASSERT_EQ(::chown(program.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    }
    // The registry stays open through the chmod loop below, which expects the store's -wal and
    // -shm companions to exist and gives all three files the same mode.
    reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    reg::KeyPath path;
    ASSERT_TRUE(reg::parseKeyPath(kRunKey, path));
    reg::Key run;
    ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, run), reg::Result::Success);
    ASSERT_EQ(run.setString("Tool", program), reg::Result::Success);
    for (const char* suffix : {"", "-wal", "-shm"})
      ASSERT_EQ(::chmod((sandbox.machineRegistry() + suffix).c_str(), c.storeMode), 0);

    const auto outcomes = startRunKeyCommands(registry);
    ASSERT_EQ(outcomes.size(), 1u) << c.what;
    const bool started = *c.reason == 0;
    // A refusal is reported apart from the pid, so a program that merely failed to start would not
    // pass for a refused one.
    EXPECT_EQ(outcomes[0].refused, !started) << c.what;
    EXPECT_EQ(outcomes[0].pid > 0, started) << c.what << ": " << outcomes[0].error;
    if (!started) {
      // The message must name what is at fault, the store or the folder, not just say that the
      // command was refused.
      EXPECT_NE(outcomes[0].error.find(c.reason), std::string::npos) << c.what << ": " << outcomes[0].error;
    } else {
      EXPECT_TRUE(tpx::testing::waitForText(program + ".out", "ran")) << c.what;
    }
  }
}

// The helper's path holds a blank: written quoted, and also read when written without
// quotes. A file at a shorter prefix of the unquoted path is not taken for the program.
TEST(RunKey, AProgramPathWithABlankStartsQuotedOrNot) {
  tpx::testing::Sandbox sandbox;
  std::filesystem::create_directories(sandbox.path("my tools"));
  // Cut at its first blank, the helper's path becomes the path of the planted file, which is the
  // program that a naive split would run.
  const std::string helper = sandbox.path("my tools/helper"), planted = sandbox.path("my");
  for (const auto& program : {helper, planted}) {
    // Both files get the same script, so if the planted one ran it would leave its own "my.out"
    // for the check after the loop. The braces send all the output to the file through one
    // redirection.
    std::ofstream(program) << "#!/bin/sh\n{ echo started; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.out\"\n";
    ::chmod(program.c_str(), 0755);
  }
  struct Case {
    const char* what;
    std::string command;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"quoted", proc::quoteProgramPath(helper) + " -a", "started\n[-a]\n"},
      {"unquoted with arguments", helper + " -a \"b c\"", "started\n[-a]\n[b c]\n"},
      {"unquoted alone", helper, "started\n"},
  };
  // The cases share one key and overwrite the same value, so each round has exactly one outcome.
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  reg::KeyPath path;
  ASSERT_TRUE(reg::parseKeyPath(kRunKey, path));
  reg::Key run;
  ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, run), reg::Result::Success);
  for (const Case& c : cases) {
    // Output left from the round before could satisfy the wait below before the new process has
    // written anything.
    std::filesystem::remove(helper + ".out");
    ASSERT_EQ(run.setString("Helper", c.command), reg::Result::Success);
    const auto outcomes = startRunKeyCommands(registry);
    ASSERT_EQ(outcomes.size(), 1u) << c.what;
    EXPECT_GT(outcomes[0].pid, 0) << c.what << ": " << outcomes[0].error;
    EXPECT_TRUE(tpx::testing::waitForText(helper + ".out", c.output)) << c.what;
    // The wait accepts the text anywhere in the file; this comparison also catches extra
    // arguments.
    EXPECT_EQ(tpx::testing::readFile(helper + ".out"), c.output) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(planted + ".out")) << "the shorter prefix never ran";
  // A path without a blank is returned bare, and quotes are added only where the blank needs them.
  EXPECT_EQ(proc::quoteProgramPath("/usr/bin/Sidekey"), "/usr/bin/Sidekey");
  EXPECT_EQ(proc::quoteProgramPath(helper), "\"" + helper + "\"");
}

// The registry is fresh and the Run key was not created, which counts as an empty list and not as
// an error.
TEST(RunKey, NoKeyStartsNothing) {
  tpx::testing::Sandbox sandbox;
  reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
  EXPECT_TRUE(startRunKeyCommands(registry).empty());
}

}  // namespace
}  // namespace tpx::runkey
