// tpxsession: the session agent, started by the desktop's autostart at log-on.
#include "session_agent.h"

int main(int argc, char** argv) { return tpx::session::run(argc, argv); }
