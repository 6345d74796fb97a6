// The library's dynamic symbol table is exactly the interface's 77 functions, the header
// declares exactly those, and the SONAME carries the interface version.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tpx/testing/sandbox.h"

namespace {

// The interface, by family. SetUpEventHandle alone has C++ linkage: its exported name is
// the encoding of uint8_t SetUpEventHandle(void*, void*).
const std::set<std::string> kInterface = {
    "GetExistControllers",
    "GetControllerName",
    "OpenController",
    "CloseController",
    "DisableTouchReport",
    "SetRotation",
    "EnableDownSound",
    "EnableUpSound",
    "EnableRightClick",
    "EnableDoubleClick",
    "ChangeCOMPort",
    "GetRotation",
    "GetReportMode",
    "GetReportStatus",
    "GetDownSoundStatus",
    "GetUpSoundStatus",
    "GetRightClickEnabled",
    "GetDoubleClickEnabled",
    "IsPenUp",
    "CurrentCOMPort",
    "WriteBuffer",
    "ReadBuffer",
    "ReadLength",
    "FlushReadBuffer",
    "SetReportMode",
    "CloseCOMPort",
    "ReopenCOMPort",
    "SetManualRightClick",
    "SetManualRightEvent",
    "SetDoubleClickSpeed",
    "SetDoubleClickArea",
    "GetDoubleClickSpeed",
    "GetDoubleClickArea",
    "GetMeasureTime",
    "SetMeasureTime",
    "GetInfocus",
    "SetInfocus",
    "GetMeasureDelay",
    "SetMeasureDelay",
    "GetOutfocus",
    "SetOutfocus",
    "GetTouchSensitivity",
    "SetTouchSensitivity",
    "GetRightClickTime",
    "SetRightClickTime",
    "SetCalPoint",
    "CalCurrentPointReady",
    "SetLinearityPoint",
    "GetLinearityData",
    "StoreCalibrationData",
    "SetCalibrationPoint",
    "GetCalibrationData",
    "SaveCalibrationData",
    "GetBasePoint",
    "SetBasePoint",
    "GetExistDisplays",
    "GetDisplayName",
    "GetDisplayArea",
    "GetDisplayNumber",
    "GetMultiMonitorNumber",
    "GetMultiMonitorLayout",
    "AskToSetDisplayNumber",
    "QueryDisplayBeTouched",
    "AskToSetMultiMonitor",
    "QueryMultiMonitorSetOK",
    "Set_Sound_Type",
    "Get_Sound_Type",
    "Set_MRightClick_App",
    "Get_Manual_RightClick_Status",
    "GetDriverVersion",
    "GetDriverInterface",
    "GetDriverPort",
    "_Z16SetUpEventHandlePvS_",
    "Release_All_IRPs",
    "Set_Wakeup_Event",
    "Set_UpSoud_Event",
    "Set_DownSoud_Event",
};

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
  const auto nm = tpx::testing::runProgram("/usr/bin/nm", {"-D", "--defined-only", TPXAPI_LIBRARY});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  std::string address, type, name;
  while (lines >> address >> type >> name) {
    EXPECT_EQ(type, "T") << name;
    exported.insert(name.substr(0, name.find('@')));
  }
  EXPECT_EQ(exported, kInterface);
}

TEST(SymbolsTest, SonameCarriesTheMajorVersion) {
  const auto dump = tpx::testing::runProgram("/usr/bin/objdump", {"-p", TPXAPI_LIBRARY});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("SONAME               libtpxapi.so.6\n"), std::string::npos) << dump.out;
}

}  // namespace
