// A hive kept in a SQLite file, opened lazily, shared by every key of the hive in this
// process, safe for other processes through WAL mode and a busy timeout.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>

#include "store/hive_store.h"
#include "store/sqlite_db.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::reg {

class SqliteHive final : public HiveStore {
 public:
  explicit SqliteHive(std::string path) : path_(std::move(path)) {}

  // AccessDenied when the file or its -wal and -shm companions (or, where one does not
  // exist yet, the folder that must take it) are not writable.
  Result checkWritable() const override;
  // The file and its -wal and -shm can be changed by trusted owners only (trust.h).
  bool rootOnly(std::string* why) const override;
  Result resolve(int64_t from, const std::vector<std::string>& parts, bool create, int64_t& id,
                 std::vector<std::string>& spellings, bool& created) override;
  Result query(int64_t key, std::string_view name, Value& out) override;
  Result set(int64_t key, std::string_view name, ValueType type, std::span<const uint8_t> data) override;
  Result deleteValue(int64_t key, std::string_view name) override;
  Result removeSubkey(int64_t key, const std::vector<std::string>& parts, bool withSubkeys) override;
  Result listValues(int64_t key, size_t dataRoom, std::vector<ListedValue>& out) override;
  Result enumSubkey(int64_t key, uint32_t index, std::string& name) override;
  Result valueCount(int64_t key, uint32_t& count) override;

 private:
  using Body = std::function<Result(sqlite::Db&)>;
  // Runs fn in a read transaction. When the store does not exist yet, or holds no registry
  // yet, fn is not run and whenEmpty is returned.
  Result read(Result whenEmpty, const Body& fn);
  // Runs fn in a write transaction, creating the file and its folders on first write.
  // fn's result decides commit (Success) or rollback (anything else).
  Result write(const Body& fn);

  Result openLocked(bool create) TPX_REQUIRES(mu_);
  Result createFile() TPX_REQUIRES(mu_);
  int probeSchema() TPX_REQUIRES(mu_);  // SQLite code; sets hasSchema_, SQLITE_NOTADB for a foreign database
  Result checkIntegrity() TPX_REQUIRES(mu_);

  Mutex mu_;
  const std::string path_;
  sqlite::Db db_ TPX_GUARDED_BY(mu_);
  bool readOnly_ TPX_GUARDED_BY(mu_) = false;
  bool hasSchema_ TPX_GUARDED_BY(mu_) = false;
  // The file the connection was opened on: one replaced on disk since is opened afresh.
  dev_t device_ TPX_GUARDED_BY(mu_) = 0;
  ino_t inode_ TPX_GUARDED_BY(mu_) = 0;
  bool checked_ TPX_GUARDED_BY(mu_) = false;  // passed the quick check on this connection
  bool indexed_ TPX_GUARDED_BY(mu_) = false;  // the creation-order index exists
};

// Maps a SQLite result code to the registry result a caller sees.
Result fromSqlite(int rc);

}  // namespace tpx::reg
