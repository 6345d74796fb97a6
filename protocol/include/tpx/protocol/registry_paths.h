// Where the touch driver's settings live in the machine store: every key path and the
// shared values of the root and transport keys, written once. The device values of a slot
// are the driver's settings table (driver/settings/device_settings.h).
#pragma once

#include <string>
#include <vector>

namespace tpx::protocol {

// The root key of the touch software.
inline constexpr const char* kTpxRootKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx";
// The serial transport's key, under the root; it holds the identification word.
inline constexpr const char* kRs232Subkey = "RS232";

// The USB transport's key, under the root: its identification word, the HID identifiers of
// the controllers it takes, and its device keys.
inline constexpr const char* kUsbSubkey = "USB";

// The controller list: a DWORD of the root key per slot, 1 once the slot's port has opened.
inline constexpr const char* kSerialControllerPrefix = "RS232_DEVICE";
inline constexpr const char* kUsbControllerPrefix = "USB_DEVICE";

// A transport's place in the store: its key under the root and its slots' names in the
// controller list.
struct TransportKeys {
  const char* subkey;
  const char* controllerPrefix;
};
inline constexpr TransportKeys kSerialKeys{kRs232Subkey, kSerialControllerPrefix};
inline constexpr TransportKeys kUsbKeys{kUsbSubkey, kUsbControllerPrefix};

inline std::string transportKey(const TransportKeys& t) { return std::string(kTpxRootKey) + "\\" + t.subkey; }
inline std::string rs232Key() { return transportKey(kSerialKeys); }

// The device key of slot n (0 to 3), relative to the root and in full.
inline std::string deviceSubkey(unsigned n, const TransportKeys& t = kSerialKeys) {
  return std::string(t.subkey) + "\\Device" + std::to_string(n);
}
inline std::string deviceKey(unsigned n, const TransportKeys& t = kSerialKeys) {
  return std::string(kTpxRootKey) + "\\" + deviceSubkey(n, t);
}

// A slot's COM port number (DWORD), in its device key.
inline constexpr const char* kComPortValue = "COMPORT";

inline std::string controllerListValue(unsigned n, const TransportKeys& t = kSerialKeys) {
  return t.controllerPrefix + std::to_string(n);
}

// The USB controllers the USB driver takes: a string of the USB key, HID identifiers
// "vvvv:pppp" (hexadecimal vendor and product) separated by spaces or commas. Missing or
// empty: none, so that no HID device is taken by accident.
inline constexpr const char* kHidIdsValue = "HidIds";

// The 8-character word controllers send in reply to the identification command; a string
// of the transport key, and the word when it is missing.
inline constexpr const char* kIdWordValue = "IdWord";
inline constexpr const char* kDefaultIdWord = "TPX-RS01";

// The preferences that belong to no controller (how touch sounds play, whether the
// right-click helper runs). The library opens this key but never creates it.
inline constexpr const char* kTpxAppKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\TpxApp";
inline constexpr const char* kSoundTypeValue = "SoundType";       // DWORD: 1 beep, 2 wave files
inline constexpr const char* kManualRightValue = "ManualRight";   // DWORD: 1 while the helper is enabled
inline constexpr const char* kSidekeyPathValue = "Sidekey Path";  // string: the helper's program
// The helper's value in the machine's Run key, present while it is enabled.
inline constexpr const char* kSidekeyRunValue = "Sidekey Service";

// The values of the machine store that members of the tpx group change themselves, without
// the driver: the serial scanner's port of each slot and its controller list, and whether
// the right-click helper runs. They live in the group-writable member hive; every other
// machine value is root's.
struct MemberValue {
  std::string key;   // full key path
  std::string name;  // value name
};
inline std::vector<MemberValue> memberValues() {
  std::vector<MemberValue> values;
  for (unsigned n = 0; n < 4; ++n) {
    values.push_back({kTpxRootKey, controllerListValue(n)});
    values.push_back({deviceKey(n), kComPortValue});
  }
  values.push_back({kTpxAppKey, kManualRightValue});
  return values;
}

}  // namespace tpx::protocol
