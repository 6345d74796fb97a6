// What the driver tells a user who started it with no COM port configured.
#pragma once

#include <string>

#include "tpx/platform/store/registry.h"

namespace tpx::driver {

// Whether any of the `slots` device slots has a COM port the driver opens (COMPORT 1 to 15).
bool anyPortConfigured(reg::Registry& registry, int slots);

// How to configure one: the scanner, or the value by hand.
std::string noPortAdvice();

}  // namespace tpx::driver
