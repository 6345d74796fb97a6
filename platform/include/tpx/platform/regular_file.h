// Reading a small file that someone else may have named: only a regular file is read, and
// opening never blocks on what is not one (a FIFO waits for a writer, a device may do
// something by being opened).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tpx::files {

// At most maxBytes of the regular file at path; nullopt when it is missing, unreadable or
// not a regular file.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace tpx::files
