// The log-off sequence: the desktop session is ending, so the controllers are put to rest.
// The USB controller's pending requests are released; the serial controller gets "MI"
// (at most 3 attempts, each: flush, write, 50 ms, read 3 bytes; done at a full 3-byte
// reply or a second byte '0'); then "RS232_DEVICE0" leaves the controller list.
#pragma once

#include "event_library.h"
#include "tpx/platform/events/clock.h"
#include "tpx/platform/store/registry.h"

namespace tpx::eventhost {

inline constexpr int kRestAttempts = 3;
inline constexpr auto kRestReplyWait = std::chrono::milliseconds(50);

void putControllersToRest(EventLibrary& library, reg::Registry& registry, Clock& clock);

}  // namespace tpx::eventhost
