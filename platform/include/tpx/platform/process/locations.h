// Where this system keeps its state: every location can be moved by an environment
// variable, so tests and private runs never touch the machine's own state.
#pragma once

#include <optional>
#include <string>

namespace tpx::locations {

std::string machineRegistry();  // TPX_REGISTRY, default /var/lib/tpx/registry.db
std::string userRegistry();     // TPX_USER_REGISTRY, default $XDG_CONFIG_HOME/tpx/user.db
std::string runtimeDir();       // TPX_RUNTIME_DIR, default /run/tpx
std::string systemDir();        // TPX_SYSTEM_DIR, default <prefix>/lib/tpx

// The user's private runtime folder for what is private to a desktop session (window
// directory, named mutexes): $XDG_RUNTIME_DIR/tpx; without XDG_RUNTIME_DIR,
// $TMPDIR/tpx-<uid> (TMPDIR defaults to /tmp), or, when somebody else holds that name,
// $XDG_CACHE_HOME/tpx-run-<host> (~/.cache by default). Created on first use with mode 0700;
// a folder is used only when it is this user's own (not a link).
std::optional<std::string> userPrivateDir(std::string* error = nullptr);
// Creates `path` as a folder of this user with mode 0700, or checks that it is one.
bool ensurePrivateDir(const std::string& path, std::string* error = nullptr);

// Points every location of this process (and the programs it starts) into a private
// folder: registry.db, user.db, run/ and system/ there. For demos, benchmarks and tests.
void usePrivateRoot(const std::string& dir);

}  // namespace tpx::locations
