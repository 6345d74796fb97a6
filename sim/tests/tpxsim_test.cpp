// tpxsim against hostile scripts: every one is refused with the line at fault and a
// non-zero status, in bounded time and memory.
#include "tpxsim_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tpx/testing/sandbox.h"

namespace tpx::sim {
namespace {

// Scripts that are refused before anything runs: run in process, no controller is started.
TEST(TpxsimScriptTest, BadScriptsAreRefusedWithTheirLineBeforeAnythingRuns) {
  testing::Sandbox sandbox;
  struct Case {
    const char* what;
    std::string text;  // written to a file, unless path is given
    std::string path;
    const char* expected;
  };
  const Case cases[] = {
      {"a directory", "", sandbox.dir(), "is a directory, not a script"},
      {"an endless device", "", "/dev/zero", "line 1: longer than 4096 bytes"},
      {"a missing file", "", sandbox.path("missing.txt"), "cannot read"},
      {"a long line", "tap 1 2\nwait 1\n" + std::string(5000, 'a') + "\n", "", "line 3: longer than 4096 bytes"},
      {"a script too big", std::string(600000, '\n') + std::string(600000, '\n'), "", "longer than 1048576 bytes"},
      {"an escape sequence", "tap 1 2\nsay hi\x1b[2J\n", "", "line 2: control character 0x1B"},
      {"a NUL byte", std::string("up\0\n", 4), "", "line 1: control character 0x00"},
      {"a negative position", "tap -1 5", "", "line 1: tap X Y"},
      {"a negative rate", "rate -5", "", "line 1: rate N"},
      {"a negative count", "up\ngarbage -3", "", "line 2: garbage N"},
      {"a negative parameter", "param -1 -001", "", "line 1: param PP VVVV"},
      {"a negative byte", "raw 01 -1", "", "line 1: raw: \"-1\""},
      {"a negative duration", "wait -5ms", "", "line 1: wait DURATION"},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    if (path.empty()) {
      path = sandbox.path("script.txt");
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    }
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(run({"--script", path, "--exit", "--quiet"}, in, out, err), 1) << c.what;
    EXPECT_NE(err.str().find(c.expected), std::string::npos) << c.what << ": " << err.str();
    EXPECT_EQ(out.str(), "") << c.what << ": the controller was started";
  }
}

// An action the line cannot take (no host reads the pseudo-terminal) ends the script in
// bounded time with its line, from a file and from standard input alike.
TEST(TpxsimScriptTest, BytesNobodyReadsEndTheScriptWithTheirLine) {
  testing::Sandbox sandbox;
  const std::string script = sandbox.path("flood.txt");
  std::ofstream(script) << "tap 1 1\ngarbage 100000\ntap 2 2\n";
  auto r = testing::runProgram(testing::programPath("tpxsim"), {"--script", script, "--quiet"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("flood.txt, line 2: the serial line took nothing"), std::string::npos) << r.err;

  r = testing::runProgram(testing::programPath("tpxsim"), {"--script", "-", "--exit", "--quiet"},
                          "up\n" + std::string(5000, 'x') + "\nraw 01\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("standard input, line 2: longer than 4096 bytes"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tpx::sim
