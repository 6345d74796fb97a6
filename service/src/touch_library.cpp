/*
 * Forwards each call to the library's export and returns its result unchanged, with no checks or
 * state of its own.
 */
#include "touch_library.h"

#include "tpxapi.h"

namespace tpx::service {

uint8_t ApiTouchLibrary::existControllers() { return GetExistControllers(); }
int32_t ApiTouchLibrary::controllerName(uint8_t index, char* buffer, uint8_t size) {
  return GetControllerName(index, buffer, size);
}
uint8_t ApiTouchLibrary::existDisplays() { return GetExistDisplays(); }

}  // namespace tpx::service
