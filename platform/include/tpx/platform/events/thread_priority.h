// Raised priority for threads that carry input: real-time where the process is allowed
// it, else a better nice value, else nothing changes.
#pragma once

namespace tpx {

enum class PriorityResult { RealTime, Raised, Unchanged };

PriorityResult raiseReaderPriority();

}  // namespace tpx
