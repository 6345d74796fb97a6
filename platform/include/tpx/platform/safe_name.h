// Names that come from callers (service names, window titles) become file names only
// through this mapping, so no name can reach outside the folder it is meant for.
#pragma once

#include <string>
#include <string_view>

namespace tpx {

// Letters (folded to lower case), digits, '_' and '-' stay; every other byte, and a
// leading '.', becomes %XX. A result longer than 48 characters keeps its first 31 and
// ends in '~' and a 16-digit hash of the folded name, so it always fits a socket path.
// Names that differ only in case map to the same file (service names compare that way).
std::string safeFileName(std::string_view name);

}  // namespace tpx
