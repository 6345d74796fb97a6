/*
 * Sends the display areas once at the start, then again on each wake that reports a monitor change
 * or a newly reached driver. run() blocks in the display watch, which also waits on the follower's
 * descriptor, and leaves the loop when the X server is lost.
 */
#include "session_agent.h"

#include <cstdint>
#include <iostream>
#include <sstream>

#include "driver_follower.h"
#include "tpx/platform/desktop/display_watch.h"
#include "tpxapi.h"
#include "tpxsession_help.h"

namespace tpx::session {
namespace {

// GetExistDisplays lists the displays and sends every driver their areas; what was sent is
// said in one line: "DISPLAY1 1024,0-2048,768; DISPLAY2 0,0-1024,768".
void sendAreas() {
  const int displays = GetExistDisplays();
  if (displays <= 0) {
    std::cerr << "tpxsession: the display areas could not be sent (no X display, or a driver refused them)"
              << std::endl;
    return;
  }
  std::ostringstream line;
  // Displays are numbered from 1; one whose name or area cannot be had is left out of the line.
  for (int i = 1; i <= displays; ++i) {
    char name[32] = {};
    int32_t r[4] = {};
    if (!GetDisplayName(static_cast<uint8_t>(i), name, static_cast<uint8_t>(sizeof name)) || !GetDisplayArea(name, r))
      continue;
    line << (i > 1 ? "; " : "") << name << ' ' << r[0] << ',' << r[1] << '-' << r[2] << ',' << r[3];
  }
  std::cout << "tpxsession: the drivers have the display areas of " << line.str() << std::endl;
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (const auto answered = answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  if (argc > 1) {
    kProgramHelp.usage(std::cerr);
    return 2;
  }
  using Wake = display::DisplayWatch::Wake;
  // Both watches open before the first send, so a change during it is not missed. The areas go out
  // once even without a display watch.
  auto watch = display::DisplayWatch::open();
  DriverFollower drivers;
  sendAreas();
  if (!watch) {
    std::cerr << "tpxsession: no X display with RandR on $DISPLAY; the areas are not followed" << std::endl;
    return 1;
  }
  if (drivers.fd() < 0)
    std::cerr << "tpxsession: the drivers' runtime folder cannot be watched; a restarted driver gets the areas at "
                 "the next monitor change"
              << std::endl;
  // On a monitor wake || skips newDriverAnswers(), so the folder's changes are not taken in that
  // round.
  for (Wake woke; (woke = watch->wait(drivers.fd())) != Wake::Lost;)
    if (woke == Wake::Monitors || drivers.newDriverAnswers()) sendAreas();
  std::cout << "tpxsession: the X server went away; ending" << std::endl;
  return 0;
}

}  // namespace tpx::session
