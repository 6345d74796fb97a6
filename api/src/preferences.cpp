// Preferences that belong to no controller (the sound mode through the event service, the
// right-click helper and its log-on start) and what the library says about the drivers.
#include <array>
#include <string>

#include "driver_info.h"
#include "library.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/process/file_version.h"
#include "tpx/platform/process/locations.h"
#include "tpx/platform/process/process.h"
#include "tpx/platform/process/run_key.h"
#include "tpx/platform/process/services.h"
#include "tpx/platform/store/registry.h"
#include "tpx/platform/store/trust.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/little_endian.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::api {
namespace {

using protocol::TouchFunction;

// The longest "Sidekey Path" taken, as the value is read into a 255-byte area.
constexpr size_t kMaxHelperPath = 254;
// How long the helper may take to handle its WM_DESTROY: a helper that hangs does not hang
// its caller with it.
constexpr int kHelperStopTimeoutMs = 10000;

// Opens a key with full access (the library never creates its keys).
bool openKey(reg::Registry& registry, const char* path, reg::Key& key) {
  return reg::openKey(registry, path, reg::Access::All, key) == reg::Result::Success;
}

// Sets ManualRight when the preferences key exists: 1 when written or when there is no key.
int32_t recordManualRight(reg::Registry& registry, uint32_t value) {
  reg::Key app;
  if (!openKey(registry, protocol::kTpxAppKey, app)) return 1;
  return app.setDword(protocol::kManualRightValue, value) == reg::Result::Success ? 1 : 0;
}

}  // namespace

int32_t Library::setSoundType(uint8_t type) {
  const uint32_t control = type == protocol::kSoundBeep   ? protocol::kControlUseBeep
                           : type == protocol::kSoundWave ? protocol::kControlUseWave
                                                          : 0;
  if (control == 0) return 0;
  reg::Registry registry;
  svc::ServiceManager manager;
  if (svc::ServiceManager::open(registry, reg::Access::All, manager) != svc::Error::Success) return 0;
  svc::Service service;
  if (manager.openService(protocol::kEventServiceName, service) != svc::Error::Success) return 0;
  svc::Status status;
  // The service stores the new mode itself.
  return service.control(control, status) == svc::Error::Success ? 1 : 0;
}

uint8_t Library::getSoundType() {
  reg::Registry registry;
  reg::Key app;
  if (!openKey(registry, protocol::kTpxAppKey, app)) return 0;
  uint32_t type = 0;
  if (app.queryDword(protocol::kSoundTypeValue, type) != reg::Result::Success) {
    ui::messageBox("Error to Read Reg Value", "Message");
    return 0;
  }
  return type == protocol::kSoundBeep || type == protocol::kSoundWave ? static_cast<uint8_t>(type) : 0;
}

int32_t Library::setManualRightClickApp(int32_t enable) {
  return enable == 1 || enable == -1 ? startRightClickHelper() : stopRightClickHelper();
}

int32_t Library::startRightClickHelper() {
  reg::Registry registry;
  std::string path;
  {
    reg::Key app;
    if (openKey(registry, protocol::kTpxAppKey, app)) {
      if (app.queryString(protocol::kSidekeyPathValue, path) != reg::Result::Success || path.size() > kMaxHelperPath)
        return 0;
      // What runs in the caller's session, and then at every user's log-on, must be
      // root's choice: a value only root can write, a program only root can change.
      std::string why;
      if (!app.rootOnly(protocol::kSidekeyPathValue, &why)) {
        trust::logRefusal("Set_MRightClick_App", why);
        return 0;
      }
    }
  }
  // Only an executable file starts; the helper gets its own process group and is not
  // waited for.
  const auto program = path.empty() ? std::nullopt : proc::findProgram(path);
  if (!program) return 0;
  if (std::string why; !trust::trustedProgram(*program, &why)) {
    trust::logRefusal("Set_MRightClick_App", why);
    return 0;
  }
  if (proc::startProcess(*program, {}) < 0) return 0;
  {
    reg::Key run;
    if (openKey(registry, runkey::kRunKey, run) &&
        run.setString(protocol::kSidekeyRunValue, proc::quoteProgramPath(path)) != reg::Result::Success)
      return 0;
  }
  return recordManualRight(registry, 1);
}

int32_t Library::stopRightClickHelper() {
  const auto window = win::findWindow(std::nullopt, std::string(protocol::kRightClickHelperTitle));
  if (!window) return 0;
  int64_t result = 0;
  if (win::sendMessage(*window, {win::kWmDestroy, 0, 0}, result, kHelperStopTimeoutMs) != win::SendResult::Ok) return 0;
  reg::Registry registry;
  {
    reg::Key run;
    if (!openKey(registry, runkey::kRunKey, run) || run.deleteValue(protocol::kSidekeyRunValue) != reg::Result::Success)
      return 0;
  }
  return recordManualRight(registry, 0);
}

int32_t Library::getManualRightClickStatus() {
  reg::Registry registry;
  reg::Key app;
  uint32_t value = 0;
  return openKey(registry, protocol::kTpxAppKey, app) &&
                 app.queryDword(protocol::kManualRightValue, value) == reg::Result::Success && value == 1
             ? 1
             : 0;
}

int32_t Library::getDriverVersion(int32_t handle, char* buffer, uint8_t size) {
  const auto file = driverFileOf(locations::systemDir(), handle);
  if (!file) return 0;
  const auto version = readFileVersion(*file);
  if (!version) return 0;
  return copyText(formatVersion(*version), buffer, size);
}

int32_t Library::getDriverPort(int32_t handle, char* buffer, uint8_t size) {
  if (driverInterfaceOf(handle) != 1 || buffer == nullptr) return 0;
  const auto name = comPortName(currentComPort(handle));
  return name ? copyText(*name, buffer, size) : 0;
}

int32_t Library::getDriverInterface(int32_t handle) { return driverInterfaceOf(handle); }
int32_t Library::releaseAllIrps(int32_t) { return 0; }
int32_t Library::setUsbEvent(UsbEvent, int32_t, int32_t) { return 0; }

uint8_t Library::setUpEventHandle(int32_t handle, uint32_t event) {
  std::array<uint8_t, 4> args;
  protocol::writeU32(args, 0, event);
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kSetUpEvent, args, out);
  return answer.returned == 1 ? out[0] : 0;
}

}  // namespace tpx::api
