/* A C program that lists the displays of the desktop with their rectangles. */
#include <stdio.h>

#include <tpxapi.h>

int main(void) {
  uint8_t i, count = GetExistDisplays();
  if (count == 0) return 1;
  for (i = 1; i <= count; ++i) {
    char name[20];
    int32_t r[4];
    if (!GetDisplayName(i, name, sizeof name) || !GetDisplayArea(name, r)) return 2;
    printf("%s %d %d %d %d\n", name, (int)r[0], (int)r[1], (int)r[2], (int)r[3]);
  }
  return 0;
}
