/*
 * Works out where the registries and the runtime and system folders lie, and provides a folder
 * that only the current user can enter. The path getters read the environment on each call, so
 * usePrivateRoot redirects later calls, and child processes that inherit the environment.
 * userPrivateDir tries its candidates in turn and has ensurePrivateDir create and check them.
 */
#include "tpx/platform/process/locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  if (config.empty()) config = fromEnv("HOME", "/root") + "/.config";
  // TPX_USER_REGISTRY names the file itself and wins over the folder worked out above.
  return fromEnv("TPX_USER_REGISTRY", config + "/tpx/user.db");
}

std::string runtimeDir() { return fromEnv("TPX_RUNTIME_DIR", "/run/tpx"); }

std::string systemDir() { return fromEnv("TPX_SYSTEM_DIR", TPX_INSTALL_PREFIX "/lib/tpx"); }

bool ensurePrivateDir(const std::string& path, std::string* error) {
  // An existing entry is no error yet; the check below decides whether it can be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder is refused even when the folder
  // belongs to this user.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    if (error) *error = path + " is not a folder of this user";
    return false;
  }
  // Reached only for a folder this user owns, so its mode can be tightened, from 0755 to 0700 for
  // example.
  if ((st.st_mode & 0777) != 0700) ::chmod(path.c_str(), 0700);
  return true;
}

std::optional<std::string> userPrivateDir(std::string* error) {
  const std::string xdg = fromEnv("XDG_RUNTIME_DIR", "");
  if (!xdg.empty()) {
    // When XDG_RUNTIME_DIR is set, a failure here is final; the other places are not tried.
    if (!ensurePrivateDir(xdg, error) || !ensurePrivateDir(xdg + "/tpx", error)) return std::nullopt;
    return xdg + "/tpx";
  }
  const std::string uid = std::to_string(::getuid());
  const std::string shared = fromEnv("TMPDIR", "/tmp") + "/tpx-" + uid;
  // No error text is asked for, as a failure here only leads on to the next candidate.
  if (ensurePrivateDir(shared)) return shared;
  // Somebody else holds that name: a folder in the user's own home instead, which nobody
  // else can create (one per machine, as a home may be shared between machines).
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string cache = fromEnv("XDG_CACHE_HOME", fromEnv("HOME", "/") + "/.cache");
  const std::string own = cache + "/tpx-run-" + host;
  ::mkdir(cache.c_str(), 0700);
  // The result of creating the cache folder is not looked at: if it is missing, creating the
  // folder inside it fails here and fills in error.
  if (!ensurePrivateDir(own, error)) return std::nullopt;
  return own;
}

// Sets variables only and creates no folders. Call it before other threads use the environment, as
// setenv is not synchronised with getenv.
void usePrivateRoot(const std::string& dir) {
  ::setenv("TPX_REGISTRY", (dir + "/registry.db").c_str(), 1);
  ::setenv("TPX_USER_REGISTRY", (dir + "/user.db").c_str(), 1);
  ::setenv("TPX_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("TPX_SYSTEM_DIR", (dir + "/system").c_str(), 1);
}

}  // namespace tpx::locations
