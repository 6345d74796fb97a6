#include "store/open_hives.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <list>

#include "store/sqlite_hive.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::reg {
namespace {

// Enough for a process's machine, member and user hives, and one more set after a change
// of location.
constexpr size_t kKeptHives = 6;

class OpenHives {
 public:
  std::shared_ptr<HiveStore> get(const std::string& path) {
    const Holder holder{::geteuid(), ::getegid()};
    const pid_t pid = ::getpid();
    MutexLock lock(mu_);
    if (pid != pid_) {
      // A child after fork: its parent's connections are neither used nor closed here.
      inherited_.splice(inherited_.end(), kept_);
      pid_ = pid;
    }
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->path != path || !(it->holder == holder)) continue;
      kept_.splice(kept_.begin(), kept_, it);
      return it->hive;
    }
    kept_.push_front({path, holder, std::make_shared<SqliteHive>(path)});
    if (kept_.size() > kKeptHives) kept_.pop_back();
    return kept_.front().hive;
  }

 private:
  // A process that changed its user opens its own connection.
  struct Holder {
    uid_t uid;
    gid_t gid;
    bool operator==(const Holder&) const = default;
  };
  struct Kept {
    std::string path;
    Holder holder;
    std::shared_ptr<HiveStore> hive;
  };
  Mutex mu_;
  pid_t pid_ TPX_GUARDED_BY(mu_) = ::getpid();
  std::list<Kept> kept_ TPX_GUARDED_BY(mu_);       // most recently used first
  std::list<Kept> inherited_ TPX_GUARDED_BY(mu_);  // kept open, never used
};

}  // namespace

std::shared_ptr<HiveStore> openHive(const std::string& path) {
  // Never destroyed: no connection is closed by the exit handlers of a child after fork.
  static OpenHives* hives = new OpenHives;
  return hives->get(path);
}

}  // namespace tpx::reg
