// The library's dynamic symbol table is exactly the interface's 77 functions, the header
// declares exactly those, and the SONAME carries the interface version.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "export_names.h"
#include "tpx/testing/sandbox.h"

namespace {

using tpx::api::testing::kInterface;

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

TEST(SymbolsTest, ExportsAreExactlyTheInterfaceAndTheHeaderDeclaresIt) {
  ASSERT_EQ(kInterface.size(), 77u);  // the list above is the whole interface
  auto header = headerFunctions();
  // The legacy build's own export, which the header declares too.
  ASSERT_EQ(header.erase("CurrentProtocalMode"), 1u);
  // The header's C++ declaration, by the name the compiler gives it.
  ASSERT_EQ(header.erase("SetUpEventHandle"), 1u);
  header.insert("_Z16SetUpEventHandlePvS_");
  EXPECT_EQ(header, kInterface);
  std::string error, notFunction;
  std::set<std::string> exported;
  for (const auto& name : tpx::api::testing::exportedNames(TPXAPI_LIBRARY, error, notFunction))
    exported.insert(name.substr(0, name.find('@')));
  ASSERT_EQ(error, "");
  EXPECT_EQ(notFunction, "");
  EXPECT_EQ(exported, kInterface);
}

TEST(SymbolsTest, SonameCarriesTheMajorVersion) {
  const auto dump = tpx::testing::runProgram("/usr/bin/objdump", {"-p", TPXAPI_LIBRARY});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("SONAME               libtpxapi.so.6\n"), std::string::npos) << dump.out;
}

}  // namespace
