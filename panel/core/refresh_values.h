// What the settings window shows for the values a refresh reads: which radio button of a
// group a byte checks (nothing for a value the window does not know), which interface
// picture a controller name calls for, and the display number counted from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tpx::panel {

// Index of the button in its group: report mode 1, 2, 3 (desktop, drawing, button);
// rotation 0 to 3 (0, 90, 180, 270 degrees); sound type 1, 2 (buzzer, audio).
std::optional<int> reportModeButton(uint8_t mode);
std::optional<int> rotationButton(uint8_t rotation);
std::optional<int> soundTypeButton(uint8_t type);

// What the group's handler sends for its button.
uint8_t reportModeOf(int button);
uint8_t rotationOf(int button);
uint8_t soundTypeOf(int button);

enum class Interface { Unknown, Usb, Serial };
Interface interfaceOf(std::string_view controllerName);

// The display number as the window shows it: counted from 1.
std::string displayText(uint8_t displayNumber);

// A text from the library's fixed-size buffer: up to the first zero, never past the size.
std::string bufferText(const char* buffer, size_t size);

}  // namespace tpx::panel
