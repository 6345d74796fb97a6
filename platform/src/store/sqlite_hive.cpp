/*
 * Keeps a hive in one SQLite file, with a table of keys linked by parent id and a table of values.
 * Each operation is a body run by read or write, which take the mutex, have openLocked bring the
 * connection up to date and wrap the body in a transaction. Reading never makes a file or a table;
 * writing makes what is missing. Bodies first check that their key id still exists, since ids
 * outlive the call that found them. SQLite codes become Results in fromSqlite.
 */
#include "store/sqlite_hive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "tpx/platform/store/trust.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::reg {
namespace fs = std::filesystem;

namespace {

// How long a statement waits for another connection's lock. After that SQLite reports SQLITE_BUSY,
// which fromSqlite turns into CantWrite.
constexpr int kBusyTimeoutMs = 5000;

// Marks a database as a registry store ("TPXR"), so another program's database is told apart.
constexpr int64_t kApplicationId = 0x54505852;

// UNIQUE on the folded names makes lookups ignore case and lets set find the row to update. seq
// only grows, so ordering by it gives creation order. IF NOT EXISTS matters because another
// process may have made the tables since this one looked.
constexpr std::string_view kSchema =
    "BEGIN IMMEDIATE;"
    "PRAGMA application_id=1414551634;"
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
    "  UNIQUE(key, fold));"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq);"
    "COMMIT;";
// A key's values in creation order, one step each; stores made before it get it on their
// first write.
constexpr const char* kOrderIndex = "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq)";
static_assert(kApplicationId == 1414551634);

// A store file is shared with its folder's group when the folder has the set-group-ID bit
// (as install.sh makes /var/lib/tpx): the group may then write it.
constexpr mode_t kSharedFileMode = 0664;

// Does not follow a final symbolic link, so a dangling link counts as present.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool canWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

// Climbs to the nearest folder that exists, because createFile makes the missing ones: for /a/b/c
// with only /a present, /a is tested. A relative path that runs out ends at the working directory.
// Making an entry takes both write and search permission.
bool canCreateIn(fs::path dir) {
  while (!dir.empty() && !exists(dir.string())) dir = dir.parent_path();
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // A writer takes the write lock at once, so what its body reads cannot be changed by another
  // writer before its own statements run.
  Transaction(sqlite::Db& db, bool write) : db_(db) { rc_ = db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    if (rc_ == SQLITE_OK && !done_) db_.exec("ROLLBACK");
  }
  int begun() const { return rc_; }
  int commit() {
    done_ = true;
    const int rc = db_.exec("COMMIT");
    // A COMMIT that fails can leave the transaction open, and the next BEGIN on this connection
    // would then fail.
    if (rc != SQLITE_OK) db_.exec("ROLLBACK");
    return rc;
  }

 private:
  sqlite::Db& db_;
  int rc_;
  bool done_ = false;
};

// Is the key with this id still in the store? The hive's root always is.
bool alive(sqlite::Db& db, int64_t id) {
  if (id == 0) return true;
  sqlite::Stmt s(db.handle(), "SELECT 1 FROM keys WHERE id=?");
  return s.bind(1, id).step() == SQLITE_ROW;
}

// Finds a direct child by name; returns its id and stored spelling.
int findChild(sqlite::Db& db, int64_t parent, std::string_view name, int64_t& id, std::string& spelling) {
  sqlite::Stmt s(db.handle(), "SELECT id, name FROM keys WHERE parent=? AND fold=?");
  const int rc = s.bind(1, parent).bind(2, foldName(name)).step();
  if (rc == SQLITE_ROW) {
    id = s.columnInt(0);
    spelling = s.columnText(1);
  }
  return rc;
}

// Walks a relative path below `from`; FileNotFound when a component is missing.
Result walk(sqlite::Db& db, int64_t from, const std::vector<std::string>& parts, int64_t& id) {
  id = from;
  for (const auto& part : parts) {
    std::string spelling;
    // id serves as parent and as result: the parent is passed by value, and id changes only when a
    // row is found.
    const int rc = findChild(db, id, part, id, spelling);
    if (rc == SQLITE_DONE) return Result::FileNotFound;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
  }
  return Result::Success;
}

// Collects the root and all its descendants by following parent ids: with 6 under 5 and 7 under 6,
// removing 5 covers 5, 6 and 7. Values go first, because the second statement deletes the very
// rows from which the subtree is worked out. The caller's transaction makes both one change.
Result deleteKeys(sqlite::Db& db, int64_t root) {
  static constexpr const char* kSubtree =
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent=sub.id) ";
  sqlite::Stmt vals(db.handle(), std::string(kSubtree) + "DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
  int rc = vals.bind(1, root).step();
  if (rc != SQLITE_DONE) return fromSqlite(rc);
  sqlite::Stmt keys(db.handle(), std::string(kSubtree) + "DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
  rc = keys.bind(1, root).step();
  return rc == SQLITE_DONE ? Result::Success : fromSqlite(rc);
}

}  // namespace

// The low byte is the primary code and the higher bits only refine it: 1032 is 8 + 4 * 256, and
// 1032 & 0xFF is 8, SQLITE_READONLY. Codes without a case, such as those for a busy database or a
// full disk, become CantWrite.
Result fromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return Result::Success;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return Result::AccessDenied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: return Result::BadDb;
    case SQLITE_CANTOPEN: return Result::FileNotFound;
    default: return Result::CantWrite;
  }
}

// Judges by file permissions alone, without opening the database or taking the mutex. It is a
// forecast: the write itself can still fail.
Result SqliteHive::checkWritable() const {
  if (path_.empty()) return Result::FileNotFound;
  const fs::path dir = fs::path(path_).parent_path();
  if (!exists(path_)) return canCreateIn(dir) ? Result::Success : Result::AccessDenied;
  if (!canWrite(path_)) return Result::AccessDenied;
  // A writer needs the WAL companions, or the right to create them.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path_ + suffix;
    if (exists(companion) ? !canWrite(companion) : !canCreateIn(dir)) return Result::AccessDenied;
  }
  return Result::Success;
}

int SqliteHive::probeSchema() {
  // Statements are finished before anything else runs, so they hold no read lock that
  // would keep a writer (in this or another process) waiting.
  int64_t appId = 0;
  {
    sqlite::Stmt id(db_.handle(), "PRAGMA application_id");
    const int rc = id.step();
    if (rc != SQLITE_ROW) return rc;
    appId = id.columnInt(0);
  }
  // Zero is what a database has when no id was ever set, so it passes here and the table names
  // decide.
  if (appId != 0 && appId != kApplicationId) return SQLITE_NOTADB;
  // Ours: nothing yet (a new file), or exactly our two tables (a store from before the
  // application id was written). Anything else belongs to another program.
  sqlite::Stmt objects(db_.handle(), "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!'");
  int ours = 0, foreign = 0, rc;
  // The escaped underscore makes the pattern match the literal prefix "sqlite_". That hides
  // SQLite's own entries, such as the sequence table for AUTOINCREMENT and the automatic indexes
  // for UNIQUE.
  while ((rc = objects.step()) == SQLITE_ROW) {
    const std::string name = objects.columnText(0);
    // The index counts neither way, since a store may still lack it.
    if (name == "vals_order") continue;
    (name == "keys" || name == "vals" ? ours : foreign)++;
  }
  if (rc != SQLITE_DONE) return rc;
  // The schema is made in one transaction, so a store has both tables or none; a single one is not
  // ours.
  if (foreign != 0 || (ours != 0 && ours != 2)) return SQLITE_NOTADB;
  hasSchema_ = ours == 2;
  return SQLITE_OK;
}

// Asks for at most one problem, as a single one is enough to refuse the file. A check that could
// not run for another reason, such as a lock, keeps its own error instead of BadDb. checked_
// spares later writes the scan until the file is opened again.
Result SqliteHive::checkIntegrity() {
  sqlite::Stmt check(db_.handle(), "PRAGMA quick_check(1)");
  const int rc = check.step();
  if (rc == SQLITE_ROW && check.columnText(0) == "ok") {
    checked_ = true;
    return Result::Success;
  }
  return rc == SQLITE_ROW || (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB ? Result::BadDb
                                                                                           : fromSqlite(rc);
}

Result SqliteHive::createFile() {
  std::error_code ec;
  const fs::path dir = fs::path(path_).parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (ec) return Result::AccessDenied;
  // O_EXCL makes sure that this call creates the file and never opens one already there. If
  // another process was quicker, EEXIST counts as success and the caller goes on with that file.
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return errno == EEXIST ? Result::Success : Result::AccessDenied;
  struct stat folder {};
  // The mode given to open is cut by the umask, while fchmod sets it exactly: under umask 022,
  // 0664 passed to open would end up as 0644.
  if (::stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISGID))
    ::fchmod(fd.get(), kSharedFileMode);
  return Result::Success;
}

// Call with mu_ held. Brings the connection in line with the file now at path_, and with create
// also makes sure that file, tables and index are there. On success without create, hasSchema_ may
// still be false.
Result SqliteHive::openLocked(bool create) {
  struct stat file {};
  // An open connection stays with the file it opened even after that file is deleted or renamed
  // over. Comparing device and inode notices this, and the new file is opened instead.
  const bool replaced =
      db_.isOpen() && (::stat(path_.c_str(), &file) != 0 || file.st_dev != device_ || file.st_ino != inode_);
  // A connection opened read-only cannot write, so a write opens afresh in case the permissions
  // have changed since.
  if (!db_.isOpen() || replaced || (create && readOnly_)) {
    db_.close();
    // These flags describe the file just closed and must not carry over to the next one.
    checked_ = hasSchema_ = indexed_ = false;
    bool present = exists(path_);
    if (!present && !create) return Result::FileNotFound;
    if (present && ::access(path_.c_str(), R_OK) != 0) return Result::AccessDenied;
    if (!present) {
      const Result made = createFile();
      if (made != Result::Success) return made;
    }
    const bool writable = canWrite(path_);
    if (create && !writable) return Result::AccessDenied;

    // NOMUTEX turns off SQLite's own locking of the connection; mu_, held by read and write, takes
    // its place.
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = db_.open(path_, flags);
    if (rc != SQLITE_OK) return fromSqlite(rc);
    sqlite3_busy_timeout(db_.handle(), kBusyTimeoutMs);
    readOnly_ = !writable;
    if (::stat(path_.c_str(), &file) == 0) device_ = file.st_dev, inode_ = file.st_ino;

    // Read the schema before anything is written, so a file that is not ours is reported
    // and left exactly as it was.
    rc = probeSchema();
    if (rc != SQLITE_OK) {
      db_.close();
      return fromSqlite(rc);
    }
    if (writable) {
      // The -wal and -shm files stay when the last connection closes: a folder that
      // members of the store's group may not write can then still hold a store they write.
      int persist = 1;
      sqlite3_file_control(db_.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
      db_.exec("PRAGMA synchronous=NORMAL");
      // The last connection to close leaves the -wal empty: the file alone holds the store.
      db_.exec("PRAGMA journal_size_limit=0");
    }
  }
  // Readers stop here: the integrity check and the making of tables are for writers.
  if (!create) return Result::Success;

  // A damaged file is refused before anything is written to it.
  if (!checked_) {
    const Result r = checkIntegrity();
    if (r != Result::Success) {
      db_.close();
      return r;
    }
  }
  if (!hasSchema_) {
    // The journal mode cannot be switched to WAL inside a transaction, so this comes before the
    // schema's BEGIN.
    db_.exec("PRAGMA journal_mode=WAL");
    const int rc = db_.exec(kSchema);
    if (rc != SQLITE_OK) {
      // When a statement in the script fails, the rest is skipped, COMMIT included, and the
      // transaction must be ended here.
      db_.exec("ROLLBACK");
      return fromSqlite(rc);
    }
    hasSchema_ = true;
  }
  // The index only speeds up listing, so failing to make it is no error; the flag stays false and
  // the next write tries again.
  if (!indexed_) indexed_ = db_.exec(kOrderIndex) == SQLITE_OK;
  return Result::Success;
}

// The main file is examined in any case, the companions only where they exist. The first file that
// does not pass ends the search, and why tells of that one.
bool SqliteHive::rootOnly(std::string* why) const {
  if (path_.empty() || !exists(path_)) {
    if (why) *why = "the store " + path_ + " does not exist";
    return false;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path_ + suffix;
    if ((*suffix == 0 || exists(file)) && !trust::ownedByTrusted(file, why)) return false;
  }
  return true;
}

// whenEmpty is the answer for a store with no file or no tables: Success for a listing, which is
// then empty, FileNotFound for a lookup, NoMoreItems for subkeys.
Result SqliteHive::read(Result whenEmpty, const Body& fn) {
  MutexLock lock(mu_);
  const Result opened = openLocked(false);
  if (opened == Result::FileNotFound) return whenEmpty;
  if (opened != Result::Success) return opened;
  // Another process may have written the first key since we looked.
  if (!hasSchema_) {
    const int rc = probeSchema();
    if (rc != SQLITE_OK) return fromSqlite(rc);
  }
  if (!hasSchema_) return whenEmpty;
  // Lets the statements of one body see the same state of the store. It is never committed; the
  // destructor's rollback ends it, and there is nothing to lose.
  Transaction txn(db_, false);
  if (txn.begun() != SQLITE_OK) return fromSqlite(txn.begun());
  return fn(db_);
}

// Runs fn under the write lock and commits only if it returns Success. Any other result rolls
// back, so a path of which only some keys could be made leaves none behind.
Result SqliteHive::write(const Body& fn) {
  MutexLock lock(mu_);
  const Result opened = openLocked(true);
  if (opened != Result::Success) return opened;
  Transaction txn(db_, true);
  if (txn.begun() != SQLITE_OK) return fromSqlite(txn.begun());
  const Result r = fn(db_);
  if (r != Result::Success) return r;
  return fromSqlite(txn.commit());
}

Result SqliteHive::resolve(int64_t from, const std::vector<std::string>& parts, bool create, int64_t& id,
                           std::vector<std::string>& spellings, bool& created) {
  // Goes down one component at a time, inserting those missing if create is set, and collects the
  // stored spellings. The last id found or made is the result; with no parts it is from itself.
  auto body = [&](sqlite::Db& db) -> Result {
    created = false;
    spellings.clear();
    if (!alive(db, from)) return Result::KeyDeleted;
    id = from;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string spelling;
      int rc = findChild(db, id, parts[i], id, spelling);
      if (rc == SQLITE_DONE) {
        if (!create) return Result::FileNotFound;
        sqlite::Stmt ins(db.handle(), "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
        rc = ins.bind(1, id).bind(2, parts[i]).bind(3, foldName(parts[i])).step();
        if (rc != SQLITE_DONE) return fromSqlite(rc);
        id = sqlite3_last_insert_rowid(db.handle());
        spelling = parts[i];
        // Only the last component counts: for A\B\C with A present, B and C are inserted and
        // created becomes true at C. An existing last component leaves it false.
        created = i + 1 == parts.size();
      } else if (rc != SQLITE_ROW) {
        return fromSqlite(rc);
      }
      spellings.push_back(std::move(spelling));
    }
    return Result::Success;
  };
  return create ? write(body) : read(Result::FileNotFound, body);
}

Result SqliteHive::query(int64_t key, std::string_view name, Value& out) {
  return read(Result::FileNotFound, [&](sqlite::Db& db) -> Result {
    // Tells a deleted key from a missing value, which the query below would both answer with no
    // row.
    if (!alive(db, key)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "SELECT type, data FROM vals WHERE key=? AND fold=?");
    const int rc = s.bind(1, key).bind(2, foldName(name)).step();
    if (rc == SQLITE_DONE) return Result::FileNotFound;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
    out.type = static_cast<ValueType>(s.columnInt(0));
    const auto blob = s.columnBlob(1);
    out.data.assign(blob.begin(), blob.end());
    return Result::Success;
  });
}

Result SqliteHive::set(int64_t key, std::string_view name, ValueType type, std::span<const uint8_t> data) {
  return write([&](sqlite::Db& db) -> Result {
    if (!alive(db, key)) return Result::KeyDeleted;
    // The update leaves name and seq alone, so a value written again keeps its first spelling and
    // its place: "Mode" followed by "MODE" is one row, still named "Mode".
    sqlite::Stmt s(db.handle(),
                   "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    const int rc = s.bind(1, key)
                       .bind(2, name)
                       .bind(3, foldName(name))
                       .bind(4, static_cast<int64_t>(type))
                       .bindBlob(5, data)
                       .step();
    return rc == SQLITE_DONE ? Result::Success : fromSqlite(rc);
  });
}

Result SqliteHive::deleteValue(int64_t key, std::string_view name) {
  return write([&](sqlite::Db& db) -> Result {
    if (!alive(db, key)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "DELETE FROM vals WHERE key=? AND fold=?");
    const int rc = s.bind(1, key).bind(2, foldName(name)).step();
    if (rc != SQLITE_DONE) return fromSqlite(rc);
    // A DELETE that matches nothing also ends in SQLITE_DONE; only the change count shows the
    // difference.
    return sqlite3_changes(db.handle()) == 0 ? Result::FileNotFound : Result::Success;
  });
}

Result SqliteHive::removeSubkey(int64_t key, const std::vector<std::string>& parts, bool withSubkeys) {
  return write([&](sqlite::Db& db) -> Result {
    if (!alive(db, key)) return Result::KeyDeleted;
    int64_t target = 0;
    const Result found = walk(db, key, parts, target);
    if (found != Result::Success) return found;
    if (!withSubkeys) {
      // Without withSubkeys a single child is enough to refuse. Values do not count: they go with
      // the key.
      sqlite::Stmt child(db.handle(), "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
      if (child.bind(1, target).step() == SQLITE_ROW) return Result::AccessDenied;
    }
    return deleteKeys(db, target);
  });
}

Result SqliteHive::listValues(int64_t key, size_t dataRoom, std::vector<ListedValue>& out) {
  out.clear();
  return read(Result::Success, [&](sqlite::Db& db) -> Result {
    if (!alive(db, key)) return Result::KeyDeleted;
    {
      // Only sizes the vector in advance; if the count fails, the listing works without it.
      sqlite::Stmt count(db.handle(), "SELECT COUNT(*) FROM vals WHERE key=?");
      if (count.bind(1, key).step() == SQLITE_ROW) out.reserve(static_cast<size_t>(count.columnInt(0)));
    }
    // length() of a blob comes from its header: a larger value's data is never read.
    sqlite::Stmt s(db.handle(),
                   "SELECT name, type, length(data), CASE WHEN length(data)<=?2 THEN data END "
                   "FROM vals WHERE key=?1 ORDER BY seq");
    // SQLite integers are signed, so the largest size_t would be bound as -1 and no value would
    // come with its data. The clamp keeps such a limit at the top of the signed range.
    s.bind(1, key).bind(2, static_cast<int64_t>(std::min<size_t>(dataRoom, std::numeric_limits<int64_t>::max())));
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      ListedValue& v = out.emplace_back();
      v.name = s.columnText(0);
      v.type = static_cast<ValueType>(s.columnInt(1));
      v.size = static_cast<size_t>(s.columnInt(2));
      // The same condition as in the SQL, so the data column is read only where it is not NULL.
      v.hasData = v.size <= dataRoom;
      if (v.hasData) {
        const auto blob = s.columnBlob(3);
        v.data.assign(blob.begin(), blob.end());
      }
    }
    return rc == SQLITE_DONE ? Result::Success : fromSqlite(rc);
  });
}

// count is zeroed before the read, so a store without file or tables reports Success and 0.
Result SqliteHive::valueCount(int64_t key, uint32_t& count) {
  count = 0;
  return read(Result::Success, [&](sqlite::Db& db) -> Result {
    if (!alive(db, key)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "SELECT COUNT(*) FROM vals WHERE key=?");
    const int rc = s.bind(1, key).step();
    if (rc != SQLITE_ROW) return fromSqlite(rc);
    count = static_cast<uint32_t>(s.columnInt(0));
    return Result::Success;
  });
}

// Subkeys come in the order of their folded names, as in MemoryHive. Each call counts anew from
// the first, so a key added or removed between calls shifts the indexes after it.
Result SqliteHive::enumSubkey(int64_t key, uint32_t index, std::string& name) {
  return read(Result::NoMoreItems, [&](sqlite::Db& db) -> Result {
    if (!alive(db, key)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "SELECT name FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
    const int rc = s.bind(1, key).bind(2, static_cast<int64_t>(index)).step();
    if (rc == SQLITE_DONE) return Result::NoMoreItems;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
    name = s.columnText(0);
    return Result::Success;
  });
}

}  // namespace tpx::reg
