// One hive of the registry store: a SQLite file opened lazily, shared by every key of the
// hive in this process, safe for other processes through WAL mode and a busy timeout.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "sqlite_db.h"
#include "tpx/platform/registry.h"

namespace tpx::reg {

class HiveFile {
 public:
  explicit HiveFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // AccessDenied when the file (or, before it exists, its folder) is not writable.
  Result checkWritable() const;

  // Runs fn in a read transaction. When the store does not exist yet, or holds no registry
  // yet, fn is not run and whenEmpty is returned.
  Result read(Result whenEmpty, const std::function<Result(sqlite::Db&)>& fn);
  // Runs fn in a write transaction, creating the file and its folders on first write.
  // fn's result decides commit (Success) or rollback (anything else).
  Result write(const std::function<Result(sqlite::Db&)>& fn);

 private:
  Result openLocked(bool create);
  int probeSchema();  // SQLite code; sets hasSchema_

  std::mutex mu_;
  const std::string path_;
  sqlite::Db db_;
  bool readOnly_ = false;
  bool hasSchema_ = false;
};

// Maps a SQLite result code to the registry result a caller sees.
Result fromSqlite(int rc);

}  // namespace tpx::reg
