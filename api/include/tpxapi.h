/* tpxapi: the touch controllers of this machine, for any program.
 *
 * List the controllers (GetExistControllers, GetControllerName), open one by name
 * (OpenController gives a controller handle: 100 + n for RS232_DEVICE<n>, 200 + n for
 * USB_DEVICE<n>, -1 for none), read and change its settings, pass raw command frames,
 * and read and write the controller's own parameters. Every function is safe to call
 * from several threads at once. Results: 1 success / 0 failure unless said otherwise.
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

#ifdef __cplusplus
}
#endif

#endif /* TPXAPI_H */
