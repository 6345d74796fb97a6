// The legacy build's dynamic symbol table is exactly its 76 exports: the NT build's names
// less SetUpEventHandle, GetLinearityData and SetLinearityPoint, plus CurrentProtocalMode and
// _SetMouseMode@8, the last found by its version.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "export_names.h"
#include "tpx/testing/sandbox.h"

namespace {

const std::set<std::string> kLegacyInterface = tpx::api::testing::legacyInterface();

TEST(LegacySymbolsTest, ExportsAreExactlyTheLegacyInterface) {
  ASSERT_EQ(kLegacyInterface.size(), 76u);
  std::string error, notFunction;
  const auto exported = tpx::api::testing::exportedNames(TPXAPI_LIBRARY, error, notFunction);  // versions included
  ASSERT_EQ(error, "");
  EXPECT_EQ(notFunction, "");
  EXPECT_EQ(exported, kLegacyInterface);
}

TEST(LegacySymbolsTest, TheHeaderDeclaresEveryPlainExport) {
  std::ifstream in(TPXAPI_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  for (const auto& name : kLegacyInterface) {
    if (name == "_SetMouseMode@8") continue;  // no C name: the header says how to find it
    EXPECT_NE(text.str().find(" " + name + "("), std::string::npos) << name;
  }
  EXPECT_NE(text.str().find("_SetMouseMode@8"), std::string::npos);
}

TEST(LegacySymbolsTest, SetMouseModeIsFoundByItsVersionAndAnswersWithoutAController) {
  // Kept loaded after dlclose, as in a program that links it: the library of the process lives
  // as long as the process does, and unloading it would lose the only pointer to it.
  void* library = dlopen(TPXAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  using SetMouseMode = int32_t (*)(int32_t, uint8_t);
  const auto setMouseMode = reinterpret_cast<SetMouseMode>(dlvsym(library, "_SetMouseMode", "8"));
  ASSERT_NE(setMouseMode, nullptr) << dlerror();
  EXPECT_EQ(setMouseMode(-1, 2), 0);  // no such handle
  EXPECT_EQ(dlsym(library, "SetUpEventHandle"), nullptr);
  EXPECT_NE(dlsym(library, "CurrentProtocalMode"), nullptr);
  dlclose(library);
}

}  // namespace
