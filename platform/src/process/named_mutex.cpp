#include "tpx/platform/process/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tpx/platform/process/locations.h"
#include "tpx/platform/safe_name.h"

namespace tpx {

std::unique_ptr<NamedMutex> NamedMutex::acquire(std::string_view name, Result& result, std::string* error) {
  result = Result::Failed;
  const auto dir = locations::userPrivateDir(error);
  if (!dir) return nullptr;
  // The file stays: removing it would let a later process lock a new file while an
  // earlier one still holds the old one.
  const std::string path = *dir + "/" + safeFileName(name) + ".mutex";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) {
      result = Result::AlreadyHeld;
    } else if (error) {
      *error = "cannot lock " + path + ": " + std::strerror(cause);
    }
    return nullptr;
  }
  result = Result::Acquired;
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex() { ::close(fd_); }

}  // namespace tpx
