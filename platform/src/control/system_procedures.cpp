/*
 * Offers a handle-opening function to one platform family only; it returns the event's own number
 * when isEventFd() accepts it, otherwise 0.
 */
#include "tpx/platform/control/system_procedures.h"

#include <climits>

#include "tpx/platform/events/event.h"

namespace tpx {
namespace {

uint32_t openVxDHandle(uint32_t event) {
  // The range check comes first because a larger number would turn negative in the cast.
  return event <= static_cast<uint32_t>(INT_MAX) && isEventFd(static_cast<int>(event)) ? event : 0;
}

}  // namespace

OpenVxDHandleProc findOpenVxDHandle(const PlatformIdentity& identity) {
  return identity.family == PlatformFamily::Consumer ? &openVxDHandle : nullptr;
}

}  // namespace tpx
