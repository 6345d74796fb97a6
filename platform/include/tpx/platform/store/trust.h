// Whom a program may trust with what it runs: a file that only a trusted owner can change.
// A privileged program runs a program only when the file and every folder above it belong
// to root (or to the user the check runs as) and are writable by nobody else, the check
// sudo and systemd make before they run a file.
#pragma once

#include <string>

namespace tpx::trust {

// True when `path` (resolved through symbolic links) is a file or folder that only a
// trusted owner can change, and so is every folder above it: each belongs to root or to
// this process's effective user and is not writable by group or others. A folder writable
// by everybody counts only when it has the sticky bit and the entry below it belongs to a
// trusted owner (as /tmp does: nobody else may rename or remove that entry). `why` says
// which part failed, for the log.
bool ownedByTrusted(const std::string& path, std::string* why = nullptr);

// ownedByTrusted for an executable regular file.
bool trustedProgram(const std::string& path, std::string* why = nullptr);

// Says on stderr and in the system log that `who` refused to run something, and why
// (store text escaped).
void logRefusal(const std::string& who, const std::string& why);

}  // namespace tpx::trust
