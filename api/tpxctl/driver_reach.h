// Whether the touch driver can be reached from this process, said the way a user at a
// shell can act on.
#pragma once

#include <string>

namespace tpx::tpxctl {

// "" when the driver's control device opens; otherwise why not, and what to do.
std::string whyDriverUnreachable();

}  // namespace tpx::tpxctl
