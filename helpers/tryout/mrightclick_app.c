/* Starts (1) or ends (0) the right-click helper through the API library, as the control
 * panel's "Manual Right Click" box does. Usage: mrightclick_app 1|0. Prints the result. */
#include <stdio.h>
#include <stdlib.h>

#include "tpxapi.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s 1|0\n", argv[0]);
    return 2;
  }
  const int32_t result = Set_MRightClick_App((int32_t)atoi(argv[1]));
  printf("Set_MRightClick_App(%s) = %d\n", argv[1], (int)result);
  return result == 1 ? 0 : 1;
}
