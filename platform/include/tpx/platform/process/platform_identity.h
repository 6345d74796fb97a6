// The platform identity: the version a program gets where it asks the system which
// platform it runs on. The NT family 5.1 by default; the consumer family 4.10 when
// TPX_PLATFORM=legacy, so the legacy paths of the programs can run and be tried here.
#pragma once

#include <cstdint>

namespace tpx {

enum class PlatformFamily : uint8_t { Consumer, Nt };

struct PlatformIdentity {
  uint32_t major = 0;
  uint32_t minor = 0;
  PlatformFamily family = PlatformFamily::Nt;
};

// From the value of TPX_PLATFORM (null when unset): exactly "legacy" gives 4.10 of the
// consumer family, anything else 5.1 of the NT family.
PlatformIdentity platformIdentity(const char* tpxPlatform);
// The identity of this process, from its environment.
PlatformIdentity platformIdentity();

}  // namespace tpx
