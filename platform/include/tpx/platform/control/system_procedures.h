// Procedures of the system looked up by name at run time, as a program asks the system's
// own library for one that only some platforms have. The legacy platform has
// OpenVxDHandle (an event's handle for the drivers; the event's descriptor itself, since
// event descriptors already ride beside requests); the NT identity has none of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "tpx/platform/process/platform_identity.h"

namespace tpx {

inline constexpr std::string_view kOpenVxDHandleName = "OpenVxDHandle";

// The event's handle for the drivers, or 0 when the handle is no event.
using OpenVxDHandleProc = uint32_t (*)(uint32_t event);

// The procedure of that name on this identity's platform; nullptr when it has none.
OpenVxDHandleProc findOpenVxDHandle(const PlatformIdentity& identity);

}  // namespace tpx
