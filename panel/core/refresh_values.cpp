/*
 * Converts the bytes a refresh reads into zero-based button indices through one shared range
 * check, and back by adding the group's first value with no check, so the reverse calls need an
 * index that belongs to the group.
 */
#include "refresh_values.h"

#include <cstring>

#include "tpx/protocol/report_modes.h"

namespace tpx::panel {

namespace {

constexpr uint8_t kFirstReportMode = protocol::kFirstReportMode, kReportModes = protocol::kReportModeCount;
constexpr uint8_t kRotations = 4;
constexpr uint8_t kFirstSoundType = 1, kSoundTypes = 2;

std::optional<int> buttonOf(uint8_t value, uint8_t first, uint8_t count) {
  // The sum is an int and cannot wrap at 255; rotation 4 fails because 4 >= 0 + 4.
  if (value < first || value >= first + count) return std::nullopt;
  return value - first;
}

}  // namespace

std::optional<int> reportModeButton(uint8_t mode) { return buttonOf(mode, kFirstReportMode, kReportModes); }
std::optional<int> rotationButton(uint8_t rotation) { return buttonOf(rotation, 0, kRotations); }
std::optional<int> soundTypeButton(uint8_t type) { return buttonOf(type, kFirstSoundType, kSoundTypes); }

uint8_t reportModeOf(int button) { return static_cast<uint8_t>(kFirstReportMode + button); }
uint8_t rotationOf(int button) { return static_cast<uint8_t>(button); }
uint8_t soundTypeOf(int button) { return static_cast<uint8_t>(kFirstSoundType + button); }

Interface interfaceOf(std::string_view controllerName) {
  if (controllerName.starts_with('U')) return Interface::Usb;
  if (controllerName.starts_with('R')) return Interface::Serial;
  return Interface::Unknown;
}

// The addition is done in int, so 255 gives "256" and not "0".
std::string displayText(uint8_t displayNumber) { return std::to_string(displayNumber + 1); }

// strnlen stops at size, so a buffer without a zero is taken whole.
std::string bufferText(const char* buffer, size_t size) { return std::string(buffer, ::strnlen(buffer, size)); }

}  // namespace tpx::panel
