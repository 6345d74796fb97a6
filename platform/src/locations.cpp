/*
 * Works out where the registries, the runtime folder and the system folder lie, reading the
 * environment afresh on each call, so a call made after usePrivateRoot sees the places it set.
 */
#include "tpx/platform/locations.h"

#include <cstdlib>

#ifndef TPX_INSTALL_PREFIX
#define TPX_INSTALL_PREFIX "/usr/local"
#endif

namespace tpx::locations {
namespace {

// A variable set to the empty text counts as unset.
std::string fromEnv(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

}  // namespace

std::string machineRegistry() { return fromEnv("TPX_REGISTRY", "/var/lib/tpx/registry.db"); }

std::string userRegistry() {
  std::string config = fromEnv("XDG_CONFIG_HOME", "");
  // With HOME=/home/user and neither XDG_CONFIG_HOME nor TPX_USER_REGISTRY set, the result is
  // /home/user/.config/tpx/user.db.
  if (config.empty()) config = fromEnv("HOME", "/root") + "/.config";
  return fromEnv("TPX_USER_REGISTRY", config + "/tpx/user.db");
}

std::string runtimeDir() { return fromEnv("TPX_RUNTIME_DIR", "/run/tpx"); }

std::string systemDir() { return fromEnv("TPX_SYSTEM_DIR", TPX_INSTALL_PREFIX "/lib/tpx"); }

void usePrivateRoot(const std::string& dir) {
  ::setenv("TPX_REGISTRY", (dir + "/registry.db").c_str(), 1);
  ::setenv("TPX_USER_REGISTRY", (dir + "/user.db").c_str(), 1);
  ::setenv("TPX_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("TPX_SYSTEM_DIR", (dir + "/system").c_str(), 1);
}

}  // namespace tpx::locations
