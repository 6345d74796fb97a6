// The scan without a window, for a shell: each text printed to standard output as it
// changes. It ends when the scan is done with auto-close, else (as the window waits to be
// closed) at SIGINT, SIGTERM or SIGHUP, which also stop a scan under way.
#pragma once

#include <cstdio>

#include "port_scan.h"

namespace tpx::scanner {

// The program's exit code, 0.
int runInTerminal(const ScanPlan& plan, std::FILE* out);

// A text as a terminal shows it: CR LF line ends become LF, and a blank line follows.
std::string terminalText(const std::string& text);

}  // namespace tpx::scanner
