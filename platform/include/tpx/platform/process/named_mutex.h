// A named mutex of the user's session: an exclusive flock on a file in the user's private
// runtime folder, held while the object lives (and so at most while the process lives; the
// kernel lets go of it when the process ends, however it ends).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tpx {

class NamedMutex {
 public:
  enum class Result {
    Acquired,     // this process holds it now
    AlreadyHeld,  // another process holds it (ERROR_ALREADY_EXISTS)
    Failed,       // the folder or the file cannot be had
  };

  // Null unless Acquired.
  static std::unique_ptr<NamedMutex> acquire(std::string_view name, Result& result, std::string* error = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tpx
