// Every program answers --help and --version alone on its command line at once: on stdout,
// with exit status 0, without a window, without touching the store, the runtime folder or
// any other file; and its manual page renders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tpx/program_help.h"
#include "tpx/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using tpx::testing::programPath;
using tpx::testing::runProgram;
using tpx::testing::Sandbox;

struct Program {
  const char* name;
  const char* manSection;
};

// Every program the system installs.
constexpr Program kPrograms[] = {
    {"TpxRs232", "8"},  {"touchsvc", "8"},   {"tpxsim", "1"},     {"tpxdemo", "1"},   {"tpxreg", "1"},
    {"tpxserial", "1"}, {"tpxsc", "1"},      {"tpxctl", "1"},     {"tpxlogon", "1"},  {"Qorvix", "1"},
    {"Anchora", "1"},   {"Linear", "1"},     {"Screenpair", "1"}, {"Sidekey", "1"},   {"prefset", "1"},
    {"Portsift", "1"},  {"tpxsession", "1"}, {"tpxstore", "8"},   {"eventhost", "1"},
};

// Every path below a folder, the folder's own files and those of its subfolders.
std::set<std::string> everythingUnder(const std::string& dir) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) paths.insert(e.path().string());
  return paths;
}

class ProgramHelpTest : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    // A window would need a display: without one a program that opens one fails.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("HOME", sandbox_.path("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", sandbox_.path("home/.config").c_str(), 1);
    fs::create_directories(sandbox_.path("home"));
    before_ = everythingUnder(sandbox_.dir());
  }

  Sandbox sandbox_;
  std::set<std::string> before_;
};

TEST_P(ProgramHelpTest, HelpSaysWhatItIsForAndLeavesEverythingAlone) {
  const Program p = GetParam();
  const auto r = runProgram(programPath(p.name), {"--help"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind(std::string(p.name) + ": ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("man " + std::string(p.manSection) + " " + p.name), std::string::npos) << r.out;
  EXPECT_EQ(everythingUnder(sandbox_.dir()), before_);
}

TEST_P(ProgramHelpTest, VersionIsTheSystemsAndLeavesEverythingAlone) {
  const Program p = GetParam();
  const auto r = runProgram(programPath(p.name), {"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(p.name) + " (tpx) " + std::string(tpx::systemVersion()) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(everythingUnder(sandbox_.dir()), before_);
}

TEST_P(ProgramHelpTest, ManualPageRenders) {
  const Program p = GetParam();
  const fs::path page = fs::path(programPath(p.name)).parent_path().parent_path() / "man" /
                        ("man" + std::string(p.manSection)) / (std::string(p.name) + "." + p.manSection + ".gz");
  ASSERT_TRUE(fs::exists(page)) << page;
  const auto r = runProgram("/usr/bin/man", {"-l", "-P", "cat", page.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("NAME"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string(p.name) + " - "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramHelpTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& param) { return std::string(param.param.name); });

// Only the word alone is ours: the programs' own command lines stay theirs.
TEST(AnswerHelpOrVersion, OnlyTheWordAloneIsAnswered) {
  const tpx::ProgramHelp help{"prog", "does one thing", [](std::ostream& out) { out << "Usage: prog\n"; }};
  struct Case {
    std::vector<const char*> argv;
    bool answered;
  };
  const Case cases[] = {
      {{"prog", "--help"}, true},       {{"prog", "--version"}, true},       {{"prog"}, false},
      {{"prog", "--help", "x"}, false}, {{"prog", "x", "--version"}, false}, {{"prog", "-h"}, false},
      {{"prog", "--HELP"}, false},      {{"prog", "--help "}, false},        {{"prog", "-buzzer --help"}, false},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    const auto result = tpx::answerHelpOrVersion(static_cast<int>(c.argv.size()), c.argv.data(), help, out);
    EXPECT_EQ(result.has_value(), c.answered) << c.argv.back();
    EXPECT_EQ(out.str().empty(), !c.answered) << c.argv.back();
    if (result) {
      EXPECT_EQ(*result, 0);
    }
  }
}

}  // namespace
