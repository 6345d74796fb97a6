/*
 * Drives the registry command in process: the fixture passes an argument list and typed input to
 * tpxreg::run over a sandboxed registry, then keeps the exit code and the text of both output
 * streams for the checks. The registry lasts for the whole test, so later commands see what
 * earlier ones wrote, while the captured text is replaced on each run. Some checks read the
 * registry directly to confirm what a command left behind. One test starts the built program
 * instead, and one checks the escaping of printed text by itself.
 */
#include "tpxreg_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tpx/platform/printable.h"
#include "tpx/testing/sandbox.h"

namespace tpx::tpxreg {
namespace {

class TpxregTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // Built from the sandbox's paths, so it must stay declared after sandbox; members are
  // initialized in declaration order.
  reg::Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};
  std::string out, err;

  // With the default input a confirmation prompt meets end of file at once. The call inside is
  // qualified because this method hides the free function of the same name.
  int run(std::vector<std::string> args, const std::string& input = "") {
    std::ostringstream o, e;
    std::istringstream in(input);
    const int rc = tpxreg::run(args, registry, o, e, in);
    out = o.str();
    err = e.str();
    return rc;
  }
};

const std::string kDevice = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0";

TEST_F(TpxregTest, AddThenQueryPrintsTheRegistryEditorLayout) {
  ASSERT_EQ(run({"add", kDevice, "/v", "COMPORT", "/t", "REG_DWORD", "/d", "3"}), 0) << err;
  ASSERT_EQ(run({"add", kDevice, "/v", "Name", "/d", "touch screen"}), 0) << err;
  // The type name is accepted in lower case, and the bytes come back as upper-case hex, unlike the
  // lower-case digits of a REG_DWORD.
  ASSERT_EQ(run({"add", kDevice, "/v", "Blob", "/t", "reg_binary", "/d", "00ff10"}), 0) << err;
  ASSERT_EQ(run({"add", kDevice, "/v", "Big", "/t", "REG_DWORD", "/d", "0xFFFFFFFF"}), 0) << err;
  ASSERT_EQ(run({"add", kDevice + "\\Sub"}), 0) << err;

  ASSERT_EQ(run({"query", "hklm\\system\\currentcontrolset\\control\\tpx\\rs232\\device0"}), 0) << err;
  // Values appear in the order they were added, not sorted. The key keeps the spelling it was
  // created with although the query was typed in lower case, and the subkey is listed by path
  // alone.
  EXPECT_EQ(out,
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0\n"
            "    COMPORT    REG_DWORD    0x3\n"
            "    Name    REG_SZ    touch screen\n"
            "    Blob    REG_BINARY    00FF10\n"
            "    Big    REG_DWORD    0xffffffff\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0\\Sub\n");

  // Switches ignore case as well. Here the value name is printed as typed, comport, not as stored.
  ASSERT_EQ(run({"query", kDevice, "/V", "comport"}), 0);
  EXPECT_EQ(out,
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0\n"
            "    comport    REG_DWORD    0x3\n\n");
}

TEST_F(TpxregTest, AddLeavesAnExistingValueAloneWithoutForce) {
  ASSERT_EQ(run({"add", kDevice, "/v", "COMPORT", "/t", "REG_DWORD", "/d", "3"}), 0);
  // Without /f an existing value is an error straight away, and the stored 3 must survive it.
  EXPECT_EQ(run({"add", kDevice, "/v", "COMPORT", "/t", "REG_DWORD", "/d", "4"}), 1);
  EXPECT_NE(err.find("exists"), std::string::npos);
  uint32_t v = 0;
  ASSERT_EQ(reg::queryDword(registry, kDevice, "COMPORT", v), reg::Result::Success);
  EXPECT_EQ(v, 3u);
  ASSERT_EQ(run({"add", kDevice, "/v", "COMPORT", "/t", "REG_DWORD", "/d", "4", "/f"}), 0);
  ASSERT_EQ(reg::queryDword(registry, kDevice, "COMPORT", v), reg::Result::Success);
  EXPECT_EQ(v, 4u);
}

TEST_F(TpxregTest, DeleteValuesAndKeysWithOrWithoutConfirmation) {
  ASSERT_EQ(run({"add", kDevice, "/v", "A", "/t", "REG_DWORD", "/d", "1"}), 0);
  ASSERT_EQ(run({"add", kDevice + "\\Deeper", "/v", "B", "/d", "x"}), 0);
  EXPECT_EQ(run({"delete", kDevice, "/v", "A"}, "no\n"), 1);
  EXPECT_EQ(run({"query", kDevice, "/v", "A"}), 0);
  EXPECT_EQ(run({"delete", kDevice, "/v", "A"}, "yes\n"), 0);
  EXPECT_EQ(run({"query", kDevice, "/v", "A"}), 1);
  EXPECT_EQ(run({"delete", kDevice}), 1);  // no answer on standard input: cancelled
  // Removes the whole tree below Tpx, Device0 and Deeper included. The last query shows that the
  // parent key stays.
  EXPECT_EQ(run({"delete", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx", "/f"}), 0) << err;
  EXPECT_EQ(run({"query", kDevice}), 1);
  EXPECT_EQ(err, "ERROR: The system was unable to find the specified registry key or value.\n");
  EXPECT_EQ(run({"query", "HKLM\\SYSTEM\\CurrentControlSet\\Control"}), 0);
}

TEST_F(TpxregTest, BadInputGivesOneLineAndChangesNothing) {
  ASSERT_EQ(run({"add", kDevice, "/v", "Keep", "/t", "REG_DWORD", "/d", "5"}), 0);
  // The adds that name Keep all carry /f, so one wrongly accepted would overwrite the 5 checked at
  // the end. 4294967296 is 2^32, one more than a REG_DWORD holds, and would wrap to 0 if cut to 32
  // bits. "abc" has an odd number of hex digits, and the doubled backslash leaves an empty key
  // name.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate", kDevice},
      {"query"},
      {"query", "HKXX\\Software"},
      {"query", "HKLM\\A\\\\B"},
      {"add", kDevice, "/v", "Keep", "/t", "REG_QWORD", "/d", "1", "/f"},
      {"add", kDevice, "/v", "Keep", "/t", "REG_DWORD", "/d", "12abc", "/f"},
      {"add", kDevice, "/v", "Keep", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
      {"add", kDevice, "/v", "Keep", "/t", "REG_DWORD", "/d", "-1", "/f"},
      {"add", kDevice, "/v", "Keep", "/t", "REG_BINARY", "/d", "abc", "/f"},
      {"add", kDevice, "/v", "Keep", "/t", "REG_BINARY", "/d", "zz", "/f"},
      {"add", kDevice, "/v"},
      {"add", kDevice, "/t", "REG_DWORD"},
      {"query", kDevice, "/f"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(run(args), 1) << (args.empty() ? "" : args[0]);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_TRUE(err.rfind("ERROR: ", 0) == 0) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  uint32_t v = 0;
  ASSERT_EQ(reg::queryDword(registry, kDevice, "Keep", v), reg::Result::Success);
  EXPECT_EQ(v, 5u);
}

TEST(PrintableTest, ControlCharactersAreEscapedAndBackslashesDoubledOnlyWhereAmbiguous) {
  // A backslash is doubled only if the text after it would make it read as an escape. Of two
  // backslashes, the first is followed by another and doubles while the last is kept, which gives
  // three. Bytes of UTF-8 letters pass unchanged. The NUL case gives its length, 8, because a
  // plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name", "plain name"},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet"},
      {"ünï", "ünï"},
      {"two\nlines", "two\\nlines"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"C:\\dir\\", "C:\\dir\\"},  // no escape follows: kept
      {"back\\n", "back\\\\n"},    // a literal backslash and n
      {"\\\\", "\\\\\\"},          // two backslashes
      {"\\\n", "\\\\\\n"},         // a backslash, then a newline
      {"\\x41", "\\\\x41"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << shown;
}

// A name from the store cannot forge output lines or send escape sequences to the terminal.
TEST_F(TpxregTest, QueryShowsControlCharactersInNamesAndDataEscaped) {
  // Printed raw, the part after the newline would look like a second value, Injected, in the
  // query's own layout.
  const std::string forged = "Name\n    Injected    REG_DWORD    0x1";
  ASSERT_EQ(run({"add", kDevice, "/v", forged, "/d", "red\x1b[31m"}), 0) << err;
  ASSERT_EQ(run({"add", kDevice + "\\Sub\nHKEY_LOCAL_MACHINE"}), 0) << err;
  ASSERT_EQ(run({"query", kDevice}), 0) << err;
  EXPECT_EQ(out,
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0\n"
            "    Name\\n    Injected    REG_DWORD    0x1    REG_SZ    red\\x1b[31m\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0\\Sub\\nHKEY_LOCAL_MACHINE\n");
  // The repeated add has no /f, so it fails and puts the stored name into the error text, which
  // must stay on one line too.
  ASSERT_EQ(run({"add", kDevice, "/v", forged, "/d", "x"}), 1);
  EXPECT_EQ(err,
            "ERROR: Value Name\\n    Injected    REG_DWORD    0x1 exists; it was left unchanged. Use /f to "
            "overwrite it.\n");
}

TEST_F(TpxregTest, ProgramRunsAsAUserWouldTypeIt) {
  const std::string tpxreg = testing::programPath("tpxreg");
  auto r = testing::runProgram(tpxreg, {"add", kDevice, "/v", "COMPORT", "/t", "REG_DWORD", "/d", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A separate process, so it finds the value only if the first one left it in the store on disk.
  r = testing::runProgram(tpxreg, {"query", "hklm\\system\\currentcontrolset\\control\\tpx\\rs232\\device0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0\n"
            "    COMPORT    REG_DWORD    0x3\n\n");
  r = testing::runProgram(tpxreg, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("tpxreg query"), std::string::npos);

  { std::ofstream(sandbox.userRegistry()) << "not a database"; }
  // HKCU is read from the user's file, which now holds plain text that SQLite does not accept as a
  // database. The user gets one readable line and exit code 1.
  r = testing::runProgram(tpxreg, {"query", "HKCU\\Software"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERROR: The configuration registry database is corrupt.\n");
}

}  // namespace
}  // namespace tpx::tpxreg
