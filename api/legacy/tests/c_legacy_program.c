/* A C program on the header alone, run on the legacy build: lists the controllers, sets and
 * reads each one's touch sensitivity, reads the serial controller's protocol mode, finds
 * _SetMouseMode@8 by its version, and arms the manual right click. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

#include <tpxapi.h>

typedef int32_t (*SetMouseModeProc)(int32_t handle, uint8_t mode);

int main(void) {
  char name[20];
  int32_t h;
  uint8_t i, count = GetExistControllers();
  SetMouseModeProc setMouseMode;
  *(void**)(&setMouseMode) = dlvsym(RTLD_DEFAULT, "_SetMouseMode", "8"); /* as POSIX's dlsym example */
  if (count == 0 || setMouseMode == NULL) return 1;
  for (i = 1; i <= count; ++i) {
    if (!GetControllerName(i, name, sizeof name)) return 2;
    h = OpenController(name);
    if (h < 0) return 3;
    if (!SetTouchSensitivity(h, 3)) return 4;
    printf("%s sensitivity=%u", name, GetTouchSensitivity(h));
    if (i == 1)
      printf(" interface=%d protocol=%u mouse-mode=%d", (int)GetDriverInterface(h), CurrentProtocalMode(h),
             (int)setMouseMode(h, 2));
    printf("\n");
    if (CloseController(h) != 1) return 5;
  }
  return SetManualRightClick(1) ? 0 : 6;
}
