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

#include "tpx/testing/sandbox.h"

namespace {

const std::set<std::string> kLegacyInterface = {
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
    "Release_All_IRPs",
    "Set_Wakeup_Event",
    "Set_UpSoud_Event",
    "Set_DownSoud_Event",
    "CurrentProtocalMode",
    "_SetMouseMode@8",
};

TEST(LegacySymbolsTest, ExportsAreExactlyTheLegacyInterface) {
  ASSERT_EQ(kLegacyInterface.size(), 76u);
  const auto nm = tpx::testing::runProgram("/usr/bin/nm", {"-D", "--defined-only", TPXAPI_LIBRARY});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  std::string address, type, name;
  while (lines >> address >> type >> name) {
    EXPECT_EQ(type, "T") << name;
    exported.insert(name);  // as nm prints it, version included
  }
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
  void* library = dlopen(TPXAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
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
