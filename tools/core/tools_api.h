// What the full-screen tools ask of the touch API library: the programs' one interface of it
// (tpx/api/touch_library.h), and the tools' own values around it.
#pragma once

#include <cstdint>

#include "targets.h"
#include "tpx/api/touch_library.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::tools {

using api::kNoHandle;
using protocol::kDrawingMode;  // the report mode the tools set: every touch as a left button
inline constexpr uint8_t kNoDisplayNumber = 254;
inline constexpr uint8_t kEndCapture = 255;  // SetCalibrationPoint's target that ends a capture
inline constexpr int32_t kPointValue = 60;   // the value SetCalPoint carries and ignores

using api::CalibrationRecord;
using api::RawPoint;
using api::Rect;
using api::TouchLibrary;

// Where the device key's base point comes from (the store).
struct StoredBasePoint {
  enum class Status { Read, NoKey, NoValue } status = Status::NoKey;
  BasePoint base;
};

}  // namespace tpx::tools
