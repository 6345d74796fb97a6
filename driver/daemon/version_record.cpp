// The daemon's file version information: the project version (set once, in CMake) as the
// four little-endian 16-bit numbers that readFileVersion finds in the ".tpxver" section.
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the record is little-endian");

namespace {
[[gnu::used, gnu::section(".tpxver")]] const uint16_t versionRecord[4] = {TPX_VERSION_MAJOR, TPX_VERSION_MINOR,
                                                                          TPX_VERSION_PATCH, TPX_VERSION_TWEAK};
}  // namespace
