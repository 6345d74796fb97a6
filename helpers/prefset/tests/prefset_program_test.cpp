// The program prefset as installation runs it, read back with tpxreg: the double-click
// settings at every start, the sound mode from the command line, the helper's path beside
// the program, and an exit code of 0 whatever happens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"

namespace {

using tpx::testing::programPath;
using tpx::testing::runProgram;

// What tpxreg prints for a key ("" when it is missing).
std::string query(const std::string& key) {
  const auto r = runProgram(programPath("tpxreg"), {"query", key});
  return r.exitCode == 0 ? r.out : "";
}

std::string line(const std::string& name, const std::string& type, const std::string& data) {
  return "    " + name + "    " + type + "    " + data + "\n";
}

const std::string kMouseKey = "HKCU\\Control Panel\\Mouse";

TEST(PrefsetProgram, StoresTheSoundModeTheCommandLineAsksFor) {
  const std::string helper = (std::filesystem::path(programPath("prefset")).parent_path() / "Sidekey").string();
  struct Case {
    std::vector<std::string> args;
    std::string soundType;  // empty: the key is not written at all
  };
  const std::string longLine(300, 'x');
  for (const auto& c : std::vector<Case>{{{"-buzzer"}, "0x1"},
                                         {{"\"-audio\""}, "0x2"},  // the text in quotes
                                         {{"-audio", "-buzzer"}, "0x1"},
                                         {{longLine, "-audio"}, "0x2"},
                                         {{}, ""},
                                         {{"-verbose"}, ""}}) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front().substr(0, 20));
    tpx::testing::Sandbox sandbox;
    const auto r = runProgram(programPath("prefset"), c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
    // The double-click settings, every time.
    const std::string mouse = query(kMouseKey);
    EXPECT_NE(mouse.find(line("DoubleClickSpeed", "REG_SZ", "600")), std::string::npos) << mouse;
    EXPECT_NE(mouse.find(line("DoubleClickWidth", "REG_SZ", "30")), std::string::npos) << mouse;
    EXPECT_NE(mouse.find(line("DoubleClickHeight", "REG_SZ", "30")), std::string::npos) << mouse;
    const std::string app = query(tpx::protocol::kTpxAppKey);
    if (c.soundType.empty()) {
      EXPECT_EQ(app, "");
      continue;
    }
    EXPECT_NE(app.find(line("SoundType", "REG_DWORD", c.soundType) + line("ManualRight", "REG_DWORD", "0x0") +
                       line("Sidekey Path", "REG_SZ", helper)),
              std::string::npos)
        << app;
  }
}

TEST(PrefsetProgram, EndsWithZeroWhenTheStoreCannotBeWritten) {
  tpx::testing::Sandbox sandbox;
  const std::string notAStore = sandbox.path("not-a-store.db");
  std::ofstream(notAStore) << "not a registry\n";
  ::setenv("TPX_REGISTRY", notAStore.c_str(), 1);
  const auto r = runProgram(programPath("prefset"), {"-audio"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(tpx::testing::readFile(notAStore), "not a registry\n");
  // The double-click settings live in the user store, which is still there.
  EXPECT_NE(query(kMouseKey).find(line("DoubleClickSpeed", "REG_SZ", "600")), std::string::npos);
}

}  // namespace
