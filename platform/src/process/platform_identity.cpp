/*
 * Picks the platform version and family reported to callers: exactly "legacy" in TPX_PLATFORM
 * gives 4.10 Consumer, while any other value or none gives 5.1 Nt.
 */
#include "tpx/platform/process/platform_identity.h"

#include <cstdlib>
#include <string_view>

namespace tpx {

PlatformIdentity platformIdentity(const char* tpxPlatform) {
  if (tpxPlatform != nullptr && std::string_view(tpxPlatform) == "legacy") return {4, 10, PlatformFamily::Consumer};
  return {5, 1, PlatformFamily::Nt};
}

PlatformIdentity platformIdentity() { return platformIdentity(std::getenv("TPX_PLATFORM")); }

}  // namespace tpx
