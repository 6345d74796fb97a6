/*
 * Judges a path by walking from its resolved form up to the root, requiring at each step an owner
 * of root or the effective user and, sticky folders aside, no write access for group or others.
 * The program check first wants an executable regular file, then takes the same walk. A refusal
 * returns false with its reason in `why`, unless that is null.
 */
#include "tpx/platform/store/trust.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tpx/platform/printable.h"

namespace tpx::trust {
namespace fs = std::filesystem;
namespace {

bool trustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool ownedByTrusted(const std::string& path, std::string* why) {
  std::error_code ec;
  // Links are resolved first, so the walk covers the folders really holding the file; a missing
  // path fails here.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return fail(why, path + ": " + ec.message());
  // From the file up to "/": every part must be out of reach of untrusted users.
  std::vector<fs::path> parts;
  for (fs::path p = real; !p.empty(); p = p.parent_path()) {
    parts.push_back(p);
    // The root is its own parent, so the loop would never end without this.
    if (p == p.root_path()) break;
  }
  const struct stat* below = nullptr;
  struct stat previous {};
  for (const auto& p : parts) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return fail(why, p.string() + ": cannot be examined");
    if (!trustedOwner(st.st_uid))
      return fail(why, p.string() + " belongs to user " + std::to_string(st.st_uid) + ", not root");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
      // A folder of mode 1777 passes if the entry below has a trusted owner, since the sticky bit
      // stops other users renaming or deleting it. The path itself has nothing below, so it gets
      // no exception.
      const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && below && trustedOwner(below->st_uid);
      if (!stickyFolder)
        return fail(why, p.string() + " is writable by group or others (mode " + octal(st.st_mode) + ")");
    }
    previous = st;
    below = &previous;
  }
  return true;
}

bool trustedProgram(const std::string& path, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(why, path + ": no such file");
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return fail(why, path + " is not an executable file");
  return ownedByTrusted(path, why);
}

void logRefusal(const std::string& who, const std::string& why) {
  const std::string line = who + ": refused: " + printable(why);
  // Passed as an argument, so a percent sign in a path isn't read as a format.
  std::fprintf(stderr, "%s\n", line.c_str());
  ::syslog(LOG_AUTHPRIV | LOG_WARNING, "%s", line.c_str());
}

}  // namespace tpx::trust
