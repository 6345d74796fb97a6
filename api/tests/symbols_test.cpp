// The library's dynamic symbol table is exactly the header's list of functions, and its
// SONAME carries the interface version.
#include <gtest/gtest.h>

#include <fstream>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "tpx/testing/sandbox.h"

namespace {

std::set<std::string> headerFunctions() {
  std::ifstream in(TPXAPI_HEADER);
  std::set<std::string> names;
  std::string line;
  // A declaration is one line "TYPE NAME(PARAMETERS);" at the start of the line.
  while (std::getline(in, line)) {
    const size_t open = line.find('(');
    if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0])) || open == std::string::npos ||
        !line.ends_with(");"))
      continue;
    const size_t space = line.rfind(' ', open);
    if (space != std::string::npos) names.insert(line.substr(space + 1, open - space - 1));
  }
  return names;
}

TEST(SymbolsTest, ExportsAreExactlyTheHeadersFunctions) {
  const auto header = headerFunctions();
  ASSERT_EQ(header.count("GetExistControllers"), 1u);
  const auto nm = tpx::testing::runProgram("/usr/bin/nm", {"-D", "--defined-only", TPXAPI_LIBRARY});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  std::string address, type, name;
  while (lines >> address >> type >> name) {
    EXPECT_EQ(type, "T") << name;
    exported.insert(name.substr(0, name.find('@')));
  }
  EXPECT_EQ(exported, header);
}

TEST(SymbolsTest, SonameCarriesTheMajorVersion) {
  const auto dump = tpx::testing::runProgram("/usr/bin/objdump", {"-p", TPXAPI_LIBRARY});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("SONAME               libtpxapi.so.6\n"), std::string::npos) << dump.out;
}

}  // namespace
