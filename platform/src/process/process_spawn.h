// The one posix_spawn of the platform, shared by the program start that is not waited for
// (tpx/platform/process/process.h) and the child its starter waits for (tpx/platform/process/child_process.h).
#pragma once

#include <string>
#include <vector>

#include "tpx/platform/process/process.h"

namespace tpx::proc {

// Starts `program` as startProcess says, without reaping it: the caller waits for it. The
// new process id, or -1 (error filled in).
int spawnProcess(const std::string& program, const std::vector<std::string>& args, const StartOptions& options,
                 std::string* error);

}  // namespace tpx::proc
