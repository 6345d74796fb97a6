// The sound mode through the legacy event program's window, and what the legacy build says
// about its drivers (the virtual device's file, the legacy USB driver's).
#include <chrono>
#include <cstring>
#include <string>

#include "driver_info.h"
#include "legacy_library.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/process/file_version.h"
#include "tpx/platform/process/locations.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/legacy_drivers.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::api::legacy {
namespace {

using namespace std::chrono_literals;
constexpr Clock::Duration kSoundTypeWait = 100ms;
// How long the event program may take to handle the message: one that hangs does not hang
// its caller with it.
constexpr int kSoundTypeSendTimeoutMs = 10000;

// Copies text without a terminating zero when it fits in `size` bytes.
int32_t copyUnterminated(const std::string& text, char* buffer, uint8_t size) {
  if (buffer == nullptr || text.size() > size) return 0;
  std::memcpy(buffer, text.data(), text.size());
  return 1;
}

}  // namespace

int32_t LegacyLibrary::setSoundType(uint8_t type) {
  const auto window = win::findWindow(std::nullopt, std::string(protocol::kLegacyEventWindowTitle));
  if (!window) return 0;
  const uint32_t word = type == protocol::kSoundBeep   ? protocol::kBeepSoundWord
                        : type == protocol::kSoundWave ? protocol::kWaveSoundWord
                                                       : 0;
  if (word == 0) return 0;
  // The event program stores "SoundType" itself; its answer is not looked at.
  int64_t result = 0;
  win::sendMessage(*window, {protocol::kSetSoundTypeMessage, word, 0}, result, kSoundTypeSendTimeoutMs);
  return 1;
}

uint8_t LegacyLibrary::getSoundType() {
  clock_.sleepFor(kSoundTypeWait);
  reg::Registry registry;
  uint32_t type = 0;
  if (reg::queryDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, type) != reg::Result::Success)
    return 0;
  return type == protocol::kSoundBeep || type == protocol::kSoundWave ? static_cast<uint8_t>(type) : 0;
}

int32_t LegacyLibrary::getDriverInterface(int32_t handle) {
  if (isUsb(handle)) return 2;
  return isSerialDevice(handle) ? 1 : 0;
}

int32_t LegacyLibrary::getDriverVersion(int32_t handle, char* buffer, uint8_t size) {
  const int32_t kind = getDriverInterface(handle);
  const std::string dir = locations::systemDir();
  if (kind == 0 || dir.empty()) return 0;
  const auto version =
      readFileVersion(dir + "/" + (kind == 1 ? protocol::kLegacySerialDriverFile : protocol::kLegacyUsbDriverFile));
  return version ? copyUnterminated(formatVersion(*version), buffer, size) : 0;
}

int32_t LegacyLibrary::getDriverPort(int32_t handle, char* buffer, uint8_t size) {
  if (!isSerialDevice(handle)) return 0;
  const auto name = comPortName(currentComPort(handle));
  return name ? copyUnterminated(*name, buffer, size) : 0;
}

}  // namespace tpx::api::legacy
