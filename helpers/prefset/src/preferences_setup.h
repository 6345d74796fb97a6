// What the preference setter decides and writes, without the process around it: the command
// line read for its sound option, the helper's path beside the setter, and the first
// preferences written into the TpxApp key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tpx/platform/store/registry.h"

namespace tpx::prefset {

// The double-click settings made at every start.
inline constexpr int kDoubleClickTimeMs = 600;
inline constexpr int kDoubleClickPixels = 30;

// The right-click helper's program name (the platform drops ".exe").
inline constexpr const char* kHelperProgram = "Sidekey";

// The command-line text as it is searched: when it begins with a double quote, its first
// and last characters are dropped. The whole text is kept, however long.
std::string unquoted(std::string_view commandLine);

// The sound mode the text asks for: 1 (beep) when "-buzzer" occurs anywhere in it,
// otherwise 2 (wave files) when "-audio" does, otherwise none. Case-sensitive; an option
// inside a longer word counts.
std::optional<uint32_t> soundModeOf(std::string_view text);

// The helper's full path: the folder of `ownPath` (cut after its last '/') followed by the
// helper's program name.
std::string helperPathBeside(std::string_view ownPath);

// Opens the TpxApp key with full access, creating it when it is missing, and writes
// SoundType = mode, ManualRight = 0 and "Sidekey Path" = helperPath, in that order. The
// path is stored without a terminating zero. A value that cannot be written does not stop
// the next one. False when the key can be neither opened nor created.
bool writePreferences(reg::Registry& registry, uint32_t mode, std::string_view helperPath);

}  // namespace tpx::prefset
