// File version information: a record of four little-endian 16-bit numbers (major, minor,
// build, revision) in an ELF section named ".tpxver", found by name in the section headers
// whatever its flags, so any file can be given one (objcopy --add-section). A file
// without that section has no version information.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tpx {

struct FileVersion {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
  bool operator==(const FileVersion&) const = default;
};

inline constexpr const char* kVersionSectionName = ".tpxver";

// Reads `size` bytes at `offset` into `out`; false when the file has no such bytes.
using ReadAt = std::function<bool(uint64_t offset, std::span<uint8_t> out)>;

// The record of an ELF image (32- or 64-bit, either byte order) read through `read`.
// Every offset and size from the image is checked against what can be read.
std::optional<FileVersion> readFileVersion(const ReadAt& read);
// The record of the file at `path` (symbolic links followed).
std::optional<FileVersion> readFileVersion(const std::string& path);

// "major.minor.build.revision".
std::string formatVersion(const FileVersion& v);

}  // namespace tpx
