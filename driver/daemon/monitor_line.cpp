/*
 * Formats one touch as a text line; button flags 1 print as 0x0001.
 */
#include <cstdio>

#include "touch_monitor_socket.h"

namespace tpx::driver {

std::string monitorLine(uint8_t deviceNumber, const TouchSeen& t) {
  // Even full-width 32-bit numbers give 99 characters, so nothing is cut.
  char line[128];
  std::snprintf(line, sizeof line, "device=%u touching=%d raw=%u,%u absolute=%d,%d buttons=0x%04x", deviceNumber,
                t.touching ? 1 : 0, t.rawX, t.rawY, t.absolute.x, t.absolute.y, t.buttonFlags);
  return line;
}

}  // namespace tpx::driver
