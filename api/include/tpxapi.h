/* tpxapi: the touch controllers of this machine, for any program.
 *
 * List the controllers (GetExistControllers, GetControllerName), open one by name
 * (OpenController gives a controller handle: 100 + n for RS232_DEVICE<n>, 200 + n for
 * USB_DEVICE<n>, -1 for none), read and change its settings, pass raw command frames,
 * read and write the controller's own parameters, calibrate, tie controllers to displays,
 * and read the preferences and driver information. Every function is safe to call
 * from several threads at once. Results: 1 success / 0 failure unless said otherwise.
 *
 * Two builds share this header. The NT build (lib/libtpxapi.so) has every function below
 * but CurrentProtocalMode. The legacy build (lib/legacy/libtpxapi.so, for TPX_PLATFORM=legacy)
 * has no SetUpEventHandle, SetLinearityPoint or GetLinearityData, and has CurrentProtocalMode
 * and _SetMouseMode@8 besides: there a controller handle is the handle of one open (not
 * 100 + n or 200 + n), a serial controller is reached through \\.\TPX232.VXD and the USB
 * controller through HID feature reports. _SetMouseMode@8 is exported as the symbol
 * _SetMouseMode of version "8": find it with dlvsym(library, "_SetMouseMode", "8") as
 * int32_t (*)(int32_t handle, uint8_t mode).
 *
 * Compile and link:  cc prog.c $(pkg-config --cflags --libs tpxapi)
 *               or:  cc prog.c -I<prefix>/include -L<prefix>/lib -ltpxapi
 */
#ifndef TPXAPI_H
#define TPXAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Controllers and handles */
uint8_t GetExistControllers(void);
int32_t GetControllerName(uint8_t index, char* buffer, uint8_t size);
int32_t OpenController(const char* name);
int32_t CloseController(int32_t handle);

/* Driver settings: 1 when the driver accepted the change */
int32_t DisableTouchReport(int32_t handle, uint8_t flag);
int32_t SetRotation(int32_t handle, uint8_t rotation);
int32_t EnableDownSound(int32_t handle, int32_t enable);
int32_t EnableUpSound(int32_t handle, int32_t enable);
int32_t EnableRightClick(int32_t handle, uint8_t flag);
int32_t EnableDoubleClick(int32_t handle, int32_t enable);
int32_t ChangeCOMPort(int32_t handle, int32_t port, int32_t baudRate);

/* Driver queries */
uint8_t GetRotation(int32_t handle);
uint8_t GetReportMode(int32_t handle);
int32_t GetReportStatus(int32_t handle);
int32_t GetDownSoundStatus(int32_t handle);
int32_t GetUpSoundStatus(int32_t handle);
int32_t GetRightClickEnabled(int32_t handle);
int32_t GetDoubleClickEnabled(int32_t handle);
int32_t IsPenUp(int32_t handle);
uint8_t CurrentCOMPort(int32_t handle);

/* Raw bytes to and from the controller */
int32_t WriteBuffer(int32_t handle, const uint8_t* data, int32_t length);
int32_t ReadBuffer(int32_t handle, uint8_t* buffer, int32_t size);
int32_t ReadLength(int32_t handle);
int32_t FlushReadBuffer(int32_t handle);

/* Report mode, serial port, manual right click, double click */
int32_t SetReportMode(int32_t handle, uint8_t mode);
int32_t CloseCOMPort(int32_t handle);
int32_t ReopenCOMPort(int32_t handle);
int32_t SetManualRightClick(int32_t arm);
int32_t SetManualRightEvent(int32_t event);
int32_t SetDoubleClickSpeed(int32_t handle, uint8_t step);
int32_t SetDoubleClickArea(int32_t handle, uint8_t step);
int32_t GetDoubleClickSpeed(int32_t handle);
int32_t GetDoubleClickArea(int32_t handle);

/* The controller's own parameters */
int32_t GetMeasureTime(int32_t handle);
int32_t SetMeasureTime(int32_t handle, int32_t value);
int32_t GetInfocus(int32_t handle);
int32_t SetInfocus(int32_t handle, int32_t value);
int32_t GetMeasureDelay(int32_t handle);
int32_t SetMeasureDelay(int32_t handle, int32_t value);
int32_t GetOutfocus(int32_t handle);
int32_t SetOutfocus(int32_t handle, int32_t value);
uint8_t GetTouchSensitivity(int32_t handle);
int32_t SetTouchSensitivity(int32_t handle, uint8_t level);
int32_t GetRightClickTime(int32_t handle);
int32_t SetRightClickTime(int32_t handle, int32_t milliseconds);

/* Calibration. A point is two int32_t (x, y) in raw controller units; the record of
 * SaveCalibrationData is six (CP1 x, CP1 y, CP2 x, CP2 y, CP3 x, CP3 y), 24 bytes; a base
 * point is two (BPX, BPY), 8 bytes. The third parameter of SetCalPoint carries nothing. */
int32_t SetCalPoint(int32_t handle, uint8_t index, int32_t unused, uint8_t count);
int32_t CalCurrentPointReady(int32_t handle, int32_t* point);
int32_t SetLinearityPoint(int32_t handle, uint8_t index, int32_t unused, uint8_t count);
int32_t GetLinearityData(int32_t handle, int32_t* point);
int32_t StoreCalibrationData(int32_t handle);
int32_t SetCalibrationPoint(int32_t handle, uint8_t target);
int32_t GetCalibrationData(int32_t handle, int32_t* point);
int32_t SaveCalibrationData(int32_t handle, const int32_t* record, uint8_t size);
int32_t GetBasePoint(int32_t handle, int32_t* pair, uint8_t size);
int32_t SetBasePoint(int32_t handle, const int32_t* pair, uint8_t size);

/* Displays. A rectangle is four int32_t: left, top, right, bottom (right and bottom
 * exclusive). Display indexes count from 1; display numbers and layouts from 0. */
uint8_t GetExistDisplays(void);
int32_t GetDisplayName(uint8_t index, char* buffer, uint8_t size);
int32_t GetDisplayArea(const char* name, int32_t* rect);
uint8_t GetDisplayNumber(int32_t handle);
uint8_t GetMultiMonitorNumber(int32_t handle);
uint8_t GetMultiMonitorLayout(int32_t handle);
int32_t AskToSetDisplayNumber(uint8_t number);
int32_t QueryDisplayBeTouched(void);
uint8_t AskToSetMultiMonitor(uint8_t layout, uint8_t number);
uint8_t QueryMultiMonitorSetOK(void);

/* Preferences and driver information. Sound types: 1 beep, 2 wave files. */
int32_t Set_Sound_Type(uint8_t type);
uint8_t Get_Sound_Type(void);
int32_t Set_MRightClick_App(int32_t enable);
int32_t Get_Manual_RightClick_Status(void);
int32_t GetDriverVersion(int32_t handle, char* buffer, uint8_t size);
int32_t GetDriverInterface(int32_t handle);
int32_t GetDriverPort(int32_t handle, char* buffer, uint8_t size);

/* The legacy USB driver's requests: in the NT build they do nothing and return 0. In the
 * legacy build, for the USB controller's handle: release its pending requests; hand it an
 * event it sets on wake-up, touch up or touch down. */
int32_t Release_All_IRPs(int32_t handle);
int32_t Set_Wakeup_Event(int32_t handle, int32_t event);
int32_t Set_UpSoud_Event(int32_t handle, int32_t event);
int32_t Set_DownSoud_Event(int32_t handle, int32_t event);

/* The legacy build alone: the serial controller's protocol mode byte (0 for none or USB). */
uint8_t CurrentProtocalMode(int32_t handle);

#ifdef __cplusplus
}

/* C++ linkage: exported under the compiler's encoding of this signature. The handle is a
 * controller handle passed as a pointer-sized value, the event an event handle. */
uint8_t SetUpEventHandle(void* handle, void* event);
#endif

#endif /* TPXAPI_H */
