#include "preferences_setup.h"

#include <span>

#include "tpx/protocol/app_services.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::prefset {

std::string unquoted(std::string_view commandLine) {
  if (commandLine.empty() || commandLine.front() != '"') return std::string(commandLine);
  // A lone quote has nothing between its first and last character.
  if (commandLine.size() < 2) return {};
  return std::string(commandLine.substr(1, commandLine.size() - 2));
}

std::optional<uint32_t> soundModeOf(std::string_view text) {
  if (text.find("-buzzer") != std::string_view::npos) return protocol::kSoundBeep;
  if (text.find("-audio") != std::string_view::npos) return protocol::kSoundWave;
  return std::nullopt;
}

std::string helperPathBeside(std::string_view ownPath) {
  const size_t slash = ownPath.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : ownPath.substr(0, slash + 1);
  return std::string(folder) + kHelperProgram;
}

bool writePreferences(reg::Registry& registry, uint32_t mode, std::string_view helperPath) {
  reg::KeyPath path;
  if (!reg::parseKeyPath(protocol::kTpxAppKey, path)) return false;
  reg::Key key;  // opened when it exists, created otherwise
  if (reg::Key::create(registry, path, reg::Access::All, key) != reg::Result::Success) return false;
  // Each write stands alone: a failed one is not reported and the next still happens.
  key.setDword(protocol::kSoundTypeValue, mode);
  key.setDword(protocol::kManualRightValue, 0);
  // The path's characters only: readers zero-fill their buffer first.
  const auto* bytes = reinterpret_cast<const uint8_t*>(helperPath.data());
  key.set(protocol::kSidekeyPathValue, reg::ValueType::String, std::span<const uint8_t>(bytes, helperPath.size()));
  return true;
}

}  // namespace tpx::prefset
