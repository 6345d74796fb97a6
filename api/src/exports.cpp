// The C surface: each export hands its call to the process's library and keeps every
// exception inside (one becomes the export's failure value).
#include "library.h"
#include "tpxapi.h"

namespace {

using tpx::api::Library;

// Runs body with the process's library and returns its result, or failure if anything is thrown.
// Callers name R explicitly, so that the failure value and the body's result both become the
// export's own return type, while F is deduced from the lambda. An exception must not travel into
// a C caller, which has no way to handle it; noexcept backs this up by ending the process if one
// ever got past the catch.
template <class R, class F>
R guarded(R failure, F body) noexcept {
  // Both the lookup of the library and the call itself belong inside the try. Moving
  // Library::process() in front of it would let an exception thrown there run into noexcept and
  // terminate the process instead of giving the failure value.
  try {
    // If body throws, the stack unwinds before the catch runs, so scoped locks such as the one
    // assignTouchedDisplay holds are released and later calls can take them again. Effects outside
    // the process are not rolled back: a driver that was already armed or a parameter that was
    // already written stays so, even though the caller gets the failure value.
    return body(Library::process());
  } catch (...) {
    // The exception's type and text are dropped, so the caller sees nothing but this value. It has
    // to suit the particular export: GetTouchSensitivity uses 255 because 0 is itself a level, the
    // levels running from 0 to 4, and OpenController uses kNoHandle. Where the library method
    // returns the same value for an ordinary failure, the caller cannot tell the two apart.
    return failure;
  }
}

}  // namespace

// Defines one export. params carries its own parentheses, which keep its commas from splitting the
// macro's arguments, and call is pasted behind "lib.", so it must be a Library method call using
// the names declared in params. With CloseController, 0, (int32_t handle) and
// closeController(handle), the result is a function that returns guarded<int32_t>(0, ...) around
// lib.closeController(handle). Capturing by reference is sound because guarded runs the lambda
// before the export returns, while its parameters still exist.
#define TPX_EXPORT(ret, name, failure, params, call)                      \
  ret name params {                                                       \
    return guarded<ret>(failure, [&](Library& lib) { return lib.call; }); \
  }

namespace api = tpx::api;

TPX_EXPORT(uint8_t, GetExistControllers, 0, (void), getExistControllers())
TPX_EXPORT(int32_t, GetControllerName, 0, (uint8_t index, char* buffer, uint8_t size),
           getControllerName(index, buffer, size))
TPX_EXPORT(int32_t, OpenController, api::kNoHandle, (const char* name), openController(name))
TPX_EXPORT(int32_t, CloseController, 0, (int32_t handle), closeController(handle))

TPX_EXPORT(int32_t, DisableTouchReport, 0, (int32_t handle, uint8_t flag), disableTouchReport(handle, flag))
TPX_EXPORT(int32_t, SetRotation, 0, (int32_t handle, uint8_t rotation), setRotation(handle, rotation))
TPX_EXPORT(int32_t, EnableDownSound, 0, (int32_t handle, int32_t enable), enableDownSound(handle, enable))
TPX_EXPORT(int32_t, EnableUpSound, 0, (int32_t handle, int32_t enable), enableUpSound(handle, enable))
TPX_EXPORT(int32_t, EnableRightClick, 0, (int32_t handle, uint8_t flag), enableRightClick(handle, flag))
TPX_EXPORT(int32_t, EnableDoubleClick, 0, (int32_t handle, int32_t enable), enableDoubleClick(handle, enable))
TPX_EXPORT(int32_t, ChangeCOMPort, 0, (int32_t handle, int32_t port, int32_t baudRate),
           changeComPort(handle, port, baudRate))

TPX_EXPORT(uint8_t, GetRotation, 0, (int32_t handle), getRotation(handle))
TPX_EXPORT(uint8_t, GetReportMode, 0, (int32_t handle), getReportMode(handle))
TPX_EXPORT(int32_t, GetReportStatus, 0, (int32_t handle), getReportStatus(handle))
TPX_EXPORT(int32_t, GetDownSoundStatus, 0, (int32_t handle), getDownSoundStatus(handle))
TPX_EXPORT(int32_t, GetUpSoundStatus, 0, (int32_t handle), getUpSoundStatus(handle))
TPX_EXPORT(int32_t, GetRightClickEnabled, 0, (int32_t handle), getRightClickEnabled(handle))
TPX_EXPORT(int32_t, GetDoubleClickEnabled, 0, (int32_t handle), getDoubleClickEnabled(handle))
TPX_EXPORT(int32_t, IsPenUp, 0, (int32_t handle), isPenUp(handle))
TPX_EXPORT(uint8_t, CurrentCOMPort, 0, (int32_t handle), currentComPort(handle))

TPX_EXPORT(int32_t, WriteBuffer, 0, (int32_t handle, const uint8_t* data, int32_t length),
           writeBuffer(handle, data, length))
TPX_EXPORT(int32_t, ReadBuffer, 0, (int32_t handle, uint8_t* buffer, int32_t size), readBuffer(handle, buffer, size))
TPX_EXPORT(int32_t, ReadLength, 0, (int32_t handle), readLength(handle))
TPX_EXPORT(int32_t, FlushReadBuffer, 0, (int32_t handle), flushReadBuffer(handle))

TPX_EXPORT(int32_t, SetReportMode, 0, (int32_t handle, uint8_t mode), setReportMode(handle, mode))
TPX_EXPORT(int32_t, CloseCOMPort, 0, (int32_t handle), closeComPort(handle))
TPX_EXPORT(int32_t, ReopenCOMPort, 0, (int32_t handle), reopenComPort(handle))
TPX_EXPORT(int32_t, SetManualRightClick, 1, (int32_t arm), setManualRightClick(arm))
TPX_EXPORT(int32_t, SetManualRightEvent, 1, (int32_t event), setManualRightEvent(event))
TPX_EXPORT(int32_t, SetDoubleClickSpeed, 0, (int32_t, uint8_t step), setDoubleClickSpeed(step))
TPX_EXPORT(int32_t, SetDoubleClickArea, 0, (int32_t, uint8_t step), setDoubleClickArea(step))
TPX_EXPORT(int32_t, GetDoubleClickSpeed, 0, (int32_t), getDoubleClickSpeed())
TPX_EXPORT(int32_t, GetDoubleClickArea, 0, (int32_t), getDoubleClickArea())

TPX_EXPORT(int32_t, GetMeasureTime, 0, (int32_t handle), getParameterByte(handle, api::kMeasureTime))
TPX_EXPORT(int32_t, SetMeasureTime, 0, (int32_t handle, int32_t value),
           setParameterByte(handle, api::kMeasureTime, value))
TPX_EXPORT(int32_t, GetInfocus, 0, (int32_t handle), getParameterByte(handle, api::kInfocus))
TPX_EXPORT(int32_t, SetInfocus, 0, (int32_t handle, int32_t value), setParameterByte(handle, api::kInfocus, value))
TPX_EXPORT(int32_t, GetMeasureDelay, 0, (int32_t handle), getParameterByte(handle, api::kMeasureDelay))
TPX_EXPORT(int32_t, SetMeasureDelay, 0, (int32_t handle, int32_t value),
           setParameterByte(handle, api::kMeasureDelay, value))
TPX_EXPORT(int32_t, GetOutfocus, 0, (int32_t handle), getParameterByte(handle, api::kOutfocus))
TPX_EXPORT(int32_t, SetOutfocus, 0, (int32_t handle, int32_t value), setParameterByte(handle, api::kOutfocus, value))
TPX_EXPORT(uint8_t, GetTouchSensitivity, 255, (int32_t handle), getTouchSensitivity(handle))
TPX_EXPORT(int32_t, SetTouchSensitivity, 0, (int32_t handle, uint8_t level), setTouchSensitivity(handle, level))
TPX_EXPORT(int32_t, GetRightClickTime, 0, (int32_t handle), getRightClickTime(handle))
TPX_EXPORT(int32_t, SetRightClickTime, 0, (int32_t handle, int32_t milliseconds),
           setRightClickTime(handle, milliseconds))

TPX_EXPORT(int32_t, SetCalPoint, 0, (int32_t handle, uint8_t index, int32_t, uint8_t count),
           setCalPoint(handle, index, count))
TPX_EXPORT(int32_t, CalCurrentPointReady, 0, (int32_t handle, int32_t* point), calCurrentPointReady(handle, point))
TPX_EXPORT(int32_t, SetLinearityPoint, 0, (int32_t handle, uint8_t index, int32_t, uint8_t count),
           setLinearityPoint(handle, index, count))
TPX_EXPORT(int32_t, GetLinearityData, 0, (int32_t handle, int32_t* point), getLinearityData(handle, point))
TPX_EXPORT(int32_t, StoreCalibrationData, 0, (int32_t handle), storeCalibrationData(handle))
TPX_EXPORT(int32_t, SetCalibrationPoint, 0, (int32_t handle, uint8_t target), setCalibrationPoint(handle, target))
TPX_EXPORT(int32_t, GetCalibrationData, 0, (int32_t handle, int32_t* point), getCalibrationData(handle, point))
TPX_EXPORT(int32_t, SaveCalibrationData, 0, (int32_t handle, const int32_t* record, uint8_t size),
           saveCalibrationData(handle, record, size))
TPX_EXPORT(int32_t, GetBasePoint, 0, (int32_t handle, int32_t* pair, uint8_t size), getBasePoint(handle, pair, size))
TPX_EXPORT(int32_t, SetBasePoint, 0, (int32_t handle, const int32_t* pair, uint8_t size),
           setBasePoint(handle, pair, size))

TPX_EXPORT(uint8_t, GetExistDisplays, 0, (void), getExistDisplays())
TPX_EXPORT(int32_t, GetDisplayName, 0, (uint8_t index, char* buffer, uint8_t size), getDisplayName(index, buffer, size))
TPX_EXPORT(int32_t, GetDisplayArea, 0, (const char* name, int32_t* rect), getDisplayArea(name, rect))
TPX_EXPORT(uint8_t, GetDisplayNumber, 0, (int32_t handle), getDisplayNumber(handle))
TPX_EXPORT(uint8_t, GetMultiMonitorNumber, 0, (int32_t handle), getDisplayNumber(handle))
TPX_EXPORT(uint8_t, GetMultiMonitorLayout, 0, (int32_t handle), getMultiMonitorLayout(handle))
TPX_EXPORT(int32_t, AskToSetDisplayNumber, 0, (uint8_t number), askToSetDisplayNumber(number))
TPX_EXPORT(int32_t, QueryDisplayBeTouched, 0, (void), queryDisplayBeTouched())
TPX_EXPORT(uint8_t, AskToSetMultiMonitor, 0, (uint8_t layout, uint8_t number), askToSetMultiMonitor(layout, number))
TPX_EXPORT(uint8_t, QueryMultiMonitorSetOK, 0, (void), queryMultiMonitorSetOK())

TPX_EXPORT(int32_t, Set_Sound_Type, 0, (uint8_t type), setSoundType(type))
TPX_EXPORT(uint8_t, Get_Sound_Type, 0, (void), getSoundType())
TPX_EXPORT(int32_t, Set_MRightClick_App, 0, (int32_t enable), setManualRightClickApp(enable))
TPX_EXPORT(int32_t, Get_Manual_RightClick_Status, 0, (void), getManualRightClickStatus())
TPX_EXPORT(int32_t, GetDriverVersion, 0, (int32_t handle, char* buffer, uint8_t size),
           getDriverVersion(handle, buffer, size))
TPX_EXPORT(int32_t, GetDriverPort, 0, (int32_t handle, char* buffer, uint8_t size), getDriverPort(handle, buffer, size))

TPX_EXPORT(int32_t, GetDriverInterface, 0, (int32_t handle), getDriverInterface(handle))

TPX_EXPORT(int32_t, Release_All_IRPs, 0, (int32_t handle), releaseAllIrps(handle))
TPX_EXPORT(int32_t, Set_Wakeup_Event, 0, (int32_t handle, int32_t event),
           setUsbEvent(Library::UsbEvent::Wakeup, handle, event))
TPX_EXPORT(int32_t, Set_UpSoud_Event, 0, (int32_t handle, int32_t event),
           setUsbEvent(Library::UsbEvent::Up, handle, event))
TPX_EXPORT(int32_t, Set_DownSoud_Event, 0, (int32_t handle, int32_t event),
           setUsbEvent(Library::UsbEvent::Down, handle, event))

// The handle travels as a pointer-sized value and the event as a handle (an fd number).
uint8_t SetUpEventHandle(void* handle, void* event) {
  // Uses guarded directly because the arguments must be converted first, but keeps the same
  // contract as the macro's exports: an exception gives 0. The pointers are only containers for
  // numbers and are never dereferenced, so they need not point at anything.
  return guarded<uint8_t>(0, [&](Library& lib) {
    // Each value takes two steps, since a 64-bit pointer cannot be cast straight to a 32-bit
    // integer: first to an integer of pointer size, then down to the low 32 bits. The handle goes
    // through the signed type, so a sign-extended -1 comes back as -1; the event goes through the
    // unsigned one, so descriptor 7 passed as (void*)7 arrives as 7. Bits above the low 32 are
    // dropped without a check.
    return lib.setUpEventHandle(static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)),
                                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event)));
  });
}
