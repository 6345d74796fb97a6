/*
 * Keeps a registry hive in an SQLite file and runs callers' functions on it, each inside one
 * transaction. read() and write() take the mutex, open the file on first use through openLocked(),
 * and map SQLite codes to registry results. A missing file is no error for a read, which returns
 * the caller's whenEmpty, while a write creates the folders, file and tables it needs. The
 * connection then stays open for later calls.
 */
#include "hive_file.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tpx::reg {
namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));";

// A path that cannot be examined counts as absent.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // A write takes SQLite's write lock at once, so a busy database shows in begun() before the
  // caller's function has run, not halfway through it.
  Transaction(sqlite::Db& db, bool write) : db_(db) {
    rc_ = db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  ~Transaction() {
    if (rc_ == SQLITE_OK && !done_) db_.exec("ROLLBACK");
  }
  int begun() const { return rc_; }
  int commit() {
    done_ = true;
    const int rc = db_.exec("COMMIT");
    // A commit that fails as busy leaves the transaction open, and the connection is reused, so it
    // must be ended here.
    if (rc != SQLITE_OK) db_.exec("ROLLBACK");
    return rc;
  }

 private:
  sqlite::Db& db_;
  int rc_;
  bool done_ = false;
};

}  // namespace

Result fromSqlite(int rc) {
  // The low byte is the primary code: an extended code such as 526 (SQLITE_CANTOPEN_ISDIR) becomes
  // 14, SQLITE_CANTOPEN.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return Result::Success;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Result::AccessDenied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:
      return Result::BadDb;
    case SQLITE_CANTOPEN:
      return Result::FileNotFound;
    // Busy, full and I/O errors end here, for reads too.
    default:
      return Result::CantWrite;
  }
}

// Only asks about permissions; it creates and opens nothing.
Result HiveFile::checkWritable() const {
  if (path_.empty()) return Result::FileNotFound;
  if (exists(path_)) return ::access(path_.c_str(), W_OK) == 0 ? Result::Success : Result::AccessDenied;
  // Not created yet: the nearest existing folder must let us create what is missing.
  fs::path dir = fs::path(path_).parent_path();
  while (!dir.empty() && !exists(dir.string())) dir = dir.parent_path();
  // A bare file name has no parent path, so the current folder is tested.
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK | X_OK) == 0 ? Result::Success : Result::AccessDenied;
}

int HiveFile::probeSchema() {
  // The statement is finished before anything else runs, so it holds no read lock that
  // would keep a writer (in this or another process) waiting.
  sqlite::Stmt probe(db_.handle(),
                     "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')");
  const int rc = probe.step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_NOTADB : rc;
  // Both tables must be there; one alone counts as no schema.
  hasSchema_ = probe.columnInt(0) == 2;
  return SQLITE_OK;
}

// Call with mu_ held. An open connection is reused, except that a write after a read-only open
// tries again, since the file's permissions may have changed.
Result HiveFile::openLocked(bool create) {
  if (db_.isOpen() && !(create && readOnly_)) return Result::Success;
  const bool present = exists(path_);
  if (!present && !create) return Result::FileNotFound;
  if (present && ::access(path_.c_str(), R_OK) != 0) return Result::AccessDenied;
  if (!present) {
    std::error_code ec;
    const fs::path dir = fs::path(path_).parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) return Result::AccessDenied;
  }
  const bool writable = !present || ::access(path_.c_str(), W_OK) == 0;
  if (create && !writable) return Result::AccessDenied;

  const int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX;
  int rc = db_.open(path_, flags);
  if (rc != SQLITE_OK) return fromSqlite(rc);
  sqlite3_busy_timeout(db_.handle(), kBusyTimeoutMs);
  readOnly_ = !writable;

  // Read the schema before anything is written, so a file that is not a database is
  // reported and left exactly as it was.
  rc = probeSchema();
  if (rc != SQLITE_OK) {
    db_.close();
    return fromSqlite(rc);
  }
  if (!writable) return Result::Success;

  db_.exec("PRAGMA journal_mode=WAL");
  db_.exec("PRAGMA synchronous=NORMAL");
  // This runs for reads as well when the file is writable, so afterwards only a read-only
  // connection can lack the schema. IF NOT EXISTS lets two processes reach this point together.
  if (!hasSchema_) {
    rc = db_.exec(kSchema);
    if (rc != SQLITE_OK) {
      db_.close();
      return fromSqlite(rc);
    }
    hasSchema_ = true;
  }
  return Result::Success;
}

Result HiveFile::read(Result whenEmpty, const std::function<Result(sqlite::Db&)>& fn) {
  std::lock_guard lock(mu_);
  const Result opened = openLocked(false);
  if (opened == Result::FileNotFound) return whenEmpty;
  if (opened != Result::Success) return opened;
  // Another process may have written the first key since we looked.
  if (!hasSchema_ && probeSchema() != SQLITE_OK) return Result::BadDb;
  if (!hasSchema_) return whenEmpty;
  // Gives fn one consistent view across its queries. It is never committed: the destructor rolls
  // it back, before the mutex is released.
  Transaction txn(db_, false);
  if (txn.begun() != SQLITE_OK) return fromSqlite(txn.begun());
  return fn(db_);
}

Result HiveFile::write(const std::function<Result(sqlite::Db&)>& fn) {
  std::lock_guard lock(mu_);
  const Result opened = openLocked(true);
  if (opened != Result::Success) return opened;
  Transaction txn(db_, true);
  if (txn.begun() != SQLITE_OK) return fromSqlite(txn.begun());
  const Result r = fn(db_);
  // Leaving without commit() rolls back everything fn did.
  if (r != Result::Success) return r;
  return fromSqlite(txn.commit());
}

}  // namespace tpx::reg
