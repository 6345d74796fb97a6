// The exports of the legacy build alone. _SetMouseMode@8 keeps its decorated name as the
// symbol `_SetMouseMode` of version "8" (tpxapi-legacy.map; docs/api.md says how).
#include "legacy_library.h"
#include "tpxapi.h"

namespace {

using tpx::api::legacy::LegacyLibrary;

template <class R, class F>
R guarded(F body) noexcept {
  try {
    return body(LegacyLibrary::process());
  } catch (...) {
    return 0;
  }
}

}  // namespace

uint8_t CurrentProtocalMode(int32_t handle) {
  return guarded<uint8_t>([&](LegacyLibrary& lib) { return lib.currentProtocolMode(handle); });
}

extern "C" int32_t tpxLegacySetMouseMode(int32_t handle, uint8_t mode) {
  return guarded<int32_t>([&](LegacyLibrary& lib) { return lib.setMouseMode(handle, mode); });
}
__asm__(".symver tpxLegacySetMouseMode, _SetMouseMode@8");
