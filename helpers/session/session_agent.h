// The session agent: runs in the user's desktop session, where the displays are known, and
// hands the display areas to the drivers at log-on, again whenever the monitors change
// (RandR's notices) and to every driver started anew (its control socket appearing in the
// runtime folder); no timer. It ends with the session's X server.
#pragma once

namespace tpx::session {

int run(int argc, const char* const* argv);

}  // namespace tpx::session
