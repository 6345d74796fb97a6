/*
 * Acts on the program's first argument by reading or changing the service's registration through
 * the service manager, over the registry in the context. Results and errors are shown in message
 * boxes, not in the exit code: version, install and remove return 0 even when they fail. A stop,
 * or any unknown argument, returns nothing, and the caller goes on to run as the service.
 */
#include "service_command_line.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/process/process.h"
#include "tpx/platform/process/services.h"

namespace tpx::service {
namespace {

// Text beyond 511 characters is cut. The attribute has the compiler check the arguments against
// the pattern.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

// False when the manager cannot be opened as well as when the service is not found.
bool isInstalled(reg::Registry& registry, const std::string& name) {
  // Reading needs no write access: anyone may ask.
  svc::ServiceManager manager;
  svc::Service service;
  return svc::ServiceManager::open(registry, reg::Access::Read, manager) == svc::Error::Success &&
         manager.openService(name, service) == svc::Error::Success;
}

int install(const CommandLineContext& c) {
  if (isInstalled(c.registry, c.serviceName)) {
    ui::messageBox(format("%s is already installed\n", c.serviceName.c_str()), "Had installed");
    return 0;
  }
  svc::ServiceManager manager;
  svc::Service service;
  svc::Config config;
  config.start = svc::kAutoStart;
  config.errorControl = svc::kErrorNormal;
  config.imagePath = proc::quoteProgramPath(c.programPath);
  config.displayName = c.serviceName;
  // Manager and registry results share one integer, with 0 as success. Each later step runs only
  // while it is 0, so the error shown is that of the first step that failed.
  uint32_t error = static_cast<uint32_t>(svc::ServiceManager::open(c.registry, reg::Access::All, manager));
  // Fills service as well, so start() below needs no separate open.
  if (error == 0) error = static_cast<uint32_t>(manager.create(c.serviceName, config, &service));
  if (error == 0) {
    // The service's own key for its settings; a service created without it stays.
    reg::KeyPath path;
    reg::Key key;
    // A service named "Halvane Service" gets HKLM\SOFTWARE\Halvane Service.
    reg::parseKeyPath("HKLM\\SOFTWARE\\" + c.serviceName, path);
    error = static_cast<uint32_t>(reg::Key::create(c.registry, path, reg::Access::All, key));
  }
  if (error != 0) {
    ui::messageBox(format("%s failed to install. Error %ld\n", c.serviceName.c_str(), static_cast<long>(error)),
                   "Error");
    // Also reached when only the settings key failed: the service is then registered but not
    // started here, and a second "-i" finds it already installed.
    return 0;
  }
  service.start();
  return 0;
}

int remove(const CommandLineContext& c) {
  // Removing a service that is not there shows no message.
  if (!isInstalled(c.registry, c.serviceName)) return 0;
  svc::ServiceManager manager;
  svc::Service service;
  svc::Error error = svc::ServiceManager::open(c.registry, reg::Access::All, manager);
  if (error == svc::Error::Success) error = manager.openService(c.serviceName, service);
  // Takes away the service only; no call here deletes the settings key that install created.
  if (error == svc::Error::Success) error = service.remove();
  if (error != svc::Error::Success)
    ui::messageBox(format("Could not remove %s. Error %ld\n", c.serviceName.c_str(), static_cast<long>(error)),
                   "Error");
  return 0;
}

// Failures are silent, because the program goes on as the service either way. The status is there
// only because control() takes one; nothing reads it.
void stop(const CommandLineContext& c) {
  svc::ServiceManager manager;
  svc::Service service;
  svc::Status status;
  if (svc::ServiceManager::open(c.registry, reg::Access::All, manager) == svc::Error::Success &&
      manager.openService(c.serviceName, service) == svc::Error::Success)
    service.control(svc::kControlStop, status);
}

}  // namespace

std::optional<int> runCommandLine(const std::vector<std::string>& args, const CommandLineContext& c) {
  if (args.empty()) return std::nullopt;
  // The first element is taken as the option, so args must not begin with the program's own name.
  const char* first = args.front().c_str();
  if (::strcasecmp(first, "-v") == 0) {
    const std::string text =
        format("%s Version %d.%d\n", c.serviceName.c_str(), c.majorVersion, c.minorVersion) +
        format("The service is %s installed\n", isInstalled(c.registry, c.serviceName) ? "currently" : "not");
    ui::messageBox(text, "Query Version");
    return 0;
  }
  if (::strcasecmp(first, "-i") == 0) return install(c);
  if (::strcasecmp(first, "-u") == 0) return remove(c);
  if (::strcasecmp(first, "-s") == 0) stop(c);
  return std::nullopt;
}

std::string runningProgramPath() {
  std::error_code ec;
  // With the error code passed in, a failed read gives an empty path instead of an exception.
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace tpx::service
