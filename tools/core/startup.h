// The start-up checks of the calibration tools, in their order, up to the window: each
// either gives what the run starts from or the exit code of the first check that failed.
// (The single-instance check and the message file come before these, in the program.)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "calibration_run.h"
#include "command_line.h"

namespace tpx::tools {

// The device key of a controller name: the root key, then the name with every '_' made a
// '\' (RS232_DEVICE1 -> ...\Tpx\RS232\DEVICE1, which is the key RS232\Device1).
std::string deviceKeyOf(std::string_view controllerName);

using BasePointReader = std::function<StoredBasePoint(const std::string& keyPath)>;

struct AnchoraStart {
  RunStart run;
  BasePoint base;
};
std::variant<AnchoraStart, int> startAnchora(TouchLibrary& lib, std::string_view commandLine,
                                             const BasePointReader& readBasePoint);

struct LinearStart {
  RunStart run;
  uint8_t pointCount = 9;
};
std::variant<LinearStart, int> startLinear(TouchLibrary& lib, std::string_view commandLine, Clock& clock);

}  // namespace tpx::tools
