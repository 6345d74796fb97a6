/* A C program on the library's header alone: what a user's program does. */
#include <stdio.h>

#include <tpxapi.h>

int main(void) {
  char name[20];
  int32_t h;
  uint8_t count = GetExistControllers();
  if (count == 0 || !GetControllerName(1, name, sizeof name)) return 1;
  h = OpenController(name);
  if (h < 0) return 2;
  if (!SetRotation(h, 1) || !SetTouchSensitivity(h, 3)) return 3;
  printf("%s handle=%d com=%u mode=%u rotation=%u sensitivity=%u\n", name, (int)h, CurrentCOMPort(h), GetReportMode(h),
         GetRotation(h), GetTouchSensitivity(h));
  SetRotation(h, 0);
  return CloseController(h) == 1 ? 0 : 4;
}
