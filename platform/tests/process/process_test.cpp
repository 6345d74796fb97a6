/*
 * Exercises the process helpers with real programs: splitting and joining command lines, finding
 * programs, starting them detached from the caller and opening documents. The fixture gives each
 * test a sandbox for its scripts and restores the current folder and PATH, which are shared by the
 * whole test process. Started programs report back through files in the sandbox, so the tests wait
 * for text to appear there before comparing it. Process ends are observed through /proc, since the
 * tests do not reap what startProcess started.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tpx/platform/process/process.h"
#include "tpx/testing/sandbox.h"

namespace tpx::proc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Backslashes count as escapes only in front of a quote: two before it give one backslash and a
// closing quote, three give one backslash and a literal quote. Elsewhere they stay as written, so
// a\\b keeps both. A doubled quote inside quotes gives one quote, a missing closing quote runs to
// the end, and shell characters are plain text.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {R"("C:\Program Files\x.exe" -i)", {R"(C:\Program Files\x.exe)", "-i"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"(a\\b \"c\")", {R"(a\\b)", R"("c")"}},
      {R"("a\\" b)", {R"(a\)", "b"}},
      {R"("a\\\"b")", {R"(a\"b)"}},
      {R"("say ""hi""")", {R"(say "hi")"}},
      {R"("unterminated arg)", {"unterminated arg"}},
      {"x $(touch y); z", {"x", "$(touch", "y);", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

// The temporary stream is closed before chmod, so the script is complete and no longer open for
// writing when it is run. Mode 0644 makes a file that exists but cannot be executed.
void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), mode);
}

class ProcessTest : public ::testing::Test {
 protected:
  tpx::testing::Sandbox sandbox;
  fs::path oldCwd = fs::current_path();
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder is left before the sandbox member is destroyed, because TearDown runs ahead of the
  // fixture's destructor.
  void TearDown() override {
    fs::current_path(oldCwd);
    ::setenv("PATH", oldPath.c_str(), 1);
  }
  // Waits until the process has gone entirely: no /proc entry, so no zombie either.
  static bool goneWithoutZombie(int pid, std::chrono::milliseconds limit = 10000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A process that has ended but was not reaped keeps its /proc entry, so this loop also waits
    // for the reaping.
    while (fs::exists("/proc/" + std::to_string(pid))) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

TEST(CommandLineText, IsTheArgumentsAfterTheProgramNameJoinedBySingleSpaces) {
  const char* none[] = {"prog"};
  EXPECT_EQ(commandLineText(1, none), "");
  // Nothing is quoted again, so the text cannot be split back reliably: "two words" loses its
  // unity, and the empty argument shows only as a second space.
  const char* some[] = {"prog", "-audio", "two words", "", "\"q\""};
  EXPECT_EQ(commandLineText(5, some), "-audio two words  \"q\"");
}

TEST(OwnProgramPath, IsTheRunningExecutablesFullPath) {
  const std::string self = ownProgramPath();
  EXPECT_TRUE(fs::path(self).is_absolute()) << self;
  // Compares the files themselves, not the spelling of their paths.
  EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
}

// The current folder may belong to anybody: a program planted there (an "xdg-open" in a
// downloads folder) is never found, not even through an empty or relative PATH entry.
TEST_F(ProcessTest, FindsProgramsBesideTheCallerThenOnPathNeverInTheCurrentFolder) {
  fs::create_directories(sandbox.path("cwd"));
  fs::create_directories(sandbox.path("bin"));
  writeScript(sandbox.path("cwd/tool"), "exit 0");
  writeScript(sandbox.path("cwd/planted"), "exit 0");
  // The same name exists in both folders, so the returned path tells which one was searched.
  writeScript(sandbox.path("bin/tool"), "exit 0");
  writeScript(sandbox.path("bin/onpath"), "exit 0");
  writeScript(sandbox.path("bin/notexec"), "exit 0", 0644);
  // The PATH set next starts with an empty entry and ".", both of which a shell would take as this
  // folder.
  fs::current_path(sandbox.path("cwd"));
  ::setenv("PATH", (":.:cwd:" + sandbox.path("bin")).c_str(), 1);
  const auto besideCaller = fs::read_symlink("/proc/self/exe");

  EXPECT_EQ(findProgram("tool.EXE"), sandbox.path("bin/tool"));  // ".exe" dropped
  EXPECT_EQ(findProgram("onpath"), sandbox.path("bin/onpath"));
  EXPECT_EQ(findProgram("planted"), std::nullopt);
  // The test program's own folder is not on PATH, so this can succeed only by looking beside the
  // caller.
  EXPECT_EQ(findProgram(besideCaller.filename().string() + ".exe"), besideCaller.string());
  EXPECT_EQ(findProgram(sandbox.path("bin/tool.exe")), sandbox.path("bin/tool"));
  // Without any execute bit the file is no program, even for root.
  EXPECT_EQ(findProgram("notexec"), std::nullopt);
  EXPECT_EQ(findProgram("missing"), std::nullopt);
  EXPECT_EQ(findProgram(".exe"), std::nullopt);
  EXPECT_EQ(findProgram(sandbox.dir()), std::nullopt);  // a folder is no program

  // System tools come from PATH only: not from beside the caller, not from here.
  EXPECT_EQ(findSystemProgram("onpath"), sandbox.path("bin/onpath"));
  EXPECT_EQ(findSystemProgram(besideCaller.filename().string()), std::nullopt);
  EXPECT_EQ(findSystemProgram("planted"), std::nullopt);
}

TEST_F(ProcessTest, StartsInItsOwnGroupWithTheCallersEnvironmentAndNoInheritedFiles) {
  ::setenv("TPX_PROCESS_TEST", "inherited", 1);
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  // A descriptor below 3 would be one of the standard three, and the count further down could not
  // show the leak.
  ASSERT_GE(leaked, 3);
  const std::string out = sandbox.path("out"), seen = sandbox.path("seen");
  // The child lives until the test has looked at its group, however slow the machine.
  const int pid = startProcess("/bin/sh", {"-c", "echo \"$TPX_PROCESS_TEST $(ls /proc/$$/fd | wc -l)\" > " + out +
                                                     "; while [ ! -e " + seen + " ]; do sleep 0.05; done"});
  ::close(leaked);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::getpgid(pid), pid);  // leads a group of its own
  // Creating this file ends the child's loop, so it must come after the group check. The braces
  // matter: with parentheses the line would declare a variable named seen and create nothing.
  std::ofstream{seen};
  // The shell creates the file before it writes to it, so existence alone would be too early to
  // read.
  ASSERT_TRUE(tpx::testing::waitForText(out, "\n"));
  // 0, 1 and 2, plus the pipe the shell reads the count from; a leaked descriptor makes 5.
  EXPECT_EQ(tpx::testing::readFile(out), "inherited 4\n");
  EXPECT_TRUE(goneWithoutZombie(pid));
}

TEST_F(ProcessTest, IsNotWaitedForAndLeavesTheCallersOtherChildrenAlone) {
  // This child ends after 0.3 s, well before the sleep of 1.5 s. Code that reaped any child while
  // waiting for the started program would take this one too.
  const int mine = ::fork();
  if (mine == 0) {
    ::usleep(300000);
    ::_exit(7);
  }
  const auto before = std::chrono::steady_clock::now();
  const int pid = startProcess("/bin/sleep", {"1.5"});
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(goneWithoutZombie(pid));
  int status = 0;
  // Had something else reaped the child, waitpid would return -1 here.
  ASSERT_EQ(::waitpid(mine, &status, 0), mine);  // still ours to reap
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(ProcessTest, AMissingProgramFailsWithAReason) {
  std::string error;
  // The failure reaches the caller as -1 instead of a pid whose process ends at once.
  EXPECT_EQ(startProcess(sandbox.path("nothing"), {}, {}, &error), -1);
  EXPECT_NE(error.find("nothing"), std::string::npos);
}

TEST_F(ProcessTest, OpensDocumentsThroughXdgOpen) {
  fs::create_directories(sandbox.path("bin"));
  // The stub records its first argument, which shows that a path with a blank arrives whole. It
  // needs nothing from PATH, since /bin/sh is given in full and echo is built into the shell.
  writeScript(sandbox.path("bin/xdg-open"), "echo \"$1\" > " + sandbox.path("opened"));
  ::setenv("PATH", sandbox.path("bin").c_str(), 1);
  ASSERT_TRUE(openDocument("/tmp/some file.pdf"));
  ASSERT_TRUE(tpx::testing::waitForText(sandbox.path("opened"), "\n"));
  EXPECT_EQ(tpx::testing::readFile(sandbox.path("opened")), "/tmp/some file.pdf\n");
  ::setenv("PATH", sandbox.path("empty").c_str(), 1);
  EXPECT_FALSE(openDocument("/tmp/x"));
}

}  // namespace
}  // namespace tpx::proc
