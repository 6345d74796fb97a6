// The library's exports by name, as its dynamic symbol table shows them: the interface of the
// library, and that of its legacy build. Shared by the two symbol tests.
#pragma once

#include <set>
#include <sstream>
#include <string>

#include "tpx/testing/sandbox.h"

namespace tpx::api::testing {

// The interface, by family. SetUpEventHandle alone has C++ linkage: its exported name is
// the encoding of uint8_t SetUpEventHandle(void*, void*).
inline const std::set<std::string> kInterface = {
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

// The legacy build's: the same less SetUpEventHandle, GetLinearityData and SetLinearityPoint,
// plus CurrentProtocalMode and _SetMouseMode@8 (an export of version "8").
inline std::set<std::string> legacyInterface() {
  std::set<std::string> names = kInterface;
  for (const char* gone : {"_Z16SetUpEventHandlePvS_", "GetLinearityData", "SetLinearityPoint"}) names.erase(gone);
  names.insert({"CurrentProtocalMode", "_SetMouseMode@8"});
  return names;
}

// The defined dynamic symbols of a library as nm prints them (a version after '@'), each of
// which must be a function; empty with `error` set when nm fails.
inline std::set<std::string> exportedNames(const std::string& library, std::string& error, std::string& notFunction) {
  const auto nm = tpx::testing::runProgram("/usr/bin/nm", {"-D", "--defined-only", library});
  if (nm.exitCode != 0) {
    error = nm.err;
    return {};
  }
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  std::string address, type, name;
  while (lines >> address >> type >> name) {
    if (type != "T") notFunction += name + " ";
    exported.insert(name);
  }
  return exported;
}

}  // namespace tpx::api::testing
