// The session agent: runs in the user's desktop session, where the displays are known, and
// hands the display areas to the drivers at log-on and again whenever the monitors change
// (RandR's notices; no timer). It ends with the session's X server.
#pragma once

namespace tpx::session {

int run(int argc, const char* const* argv);

}  // namespace tpx::session
