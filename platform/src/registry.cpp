/*
 * Keeps a Windows-style registry in two SQLite-backed hives, one for the machine and one for the
 * user. Text paths are parsed into a hive and its components, which Key::resolve follows from
 * parent to child in the keys table, adding rows when asked to create. The resulting Key holds the
 * hive file, a row id, its access and its full name, and its methods run their SQL inside the
 * file's read or write callbacks. Since a key's row can be deleted while a Key still refers to it,
 * those callbacks check that the id exists before using it. Names match without regard to case
 * through a folded copy stored beside the original spelling.
 */
#include "tpx/platform/registry.h"

#include <algorithm>
#include <cctype>

#include "hive_file.h"
#include "tpx/platform/locations.h"

namespace tpx::reg {
namespace {

// Lowercases byte by byte, so "Run" and "RUN" both become "run". The cast to unsigned char matters
// because tolower is undefined for negative values other than EOF.
std::string fold(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

bool equalsFolded(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

// Keeps empty parts: "a\\b" with two backslashes gives "a", "" and "b", and an empty text gives
// one empty part. That lets parseRelativePath reject doubled separators. The parts are views into
// the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t bs = text.find('\\', start);
    parts.push_back(text.substr(start, bs == std::string_view::npos ? bs : bs - start));
    if (bs == std::string_view::npos) break;
    start = bs + 1;
  }
  return parts;
}

bool validKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameChars;
}

// Unlike a key name, a value name may be empty.
bool validValueName(std::string_view name) { return name.size() <= kMaxValueNameChars; }

// Tests the Write bit rather than equality, so an access that combines Write with other bits also
// counts.
bool wantsWrite(Access a) { return (static_cast<uint8_t>(a) & static_cast<uint8_t>(Access::Write)) != 0; }

// Is the key with this id still in the store? The hive's root always is.
bool alive(sqlite::Db& db, int64_t id) {
  if (id == 0) return true;
  sqlite::Stmt s(db.handle(), "SELECT 1 FROM keys WHERE id=?");
  return s.bind(1, id).step() == SQLITE_ROW;
}

// Finds a direct child by name; returns its id and stored spelling.
int findChild(sqlite::Db& db, int64_t parent, std::string_view name, int64_t& id, std::string& spelling) {
  sqlite::Stmt s(db.handle(), "SELECT id, name FROM keys WHERE parent=? AND fold=?");
  const int rc = s.bind(1, parent).bind(2, fold(name)).step();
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
    const int rc = findChild(db, id, part, id, spelling);
    if (rc == SQLITE_DONE) return Result::FileNotFound;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
  }
  return Result::Success;
}

// Removes a key, all its descendants and their values. The values must go first: both statements
// find the subtree through the parent links in keys, and once those rows are gone the values could
// no longer be traced.
Result deleteKeys(sqlite::Db& db, int64_t root) {
  // The recursion starts with the root itself and adds children level by level. For A with child B
  // and grandchild C it yields the ids of A, B and C.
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

const char* describe(Result r) {
  switch (r) {
    case Result::Success: return "The operation completed successfully.";
    case Result::FileNotFound: return "The system was unable to find the specified registry key or value.";
    case Result::AccessDenied: return "Access is denied.";
    case Result::InvalidHandle: return "The key is not open.";
    case Result::InvalidData: return "The value is not of the type asked for.";
    case Result::InvalidParameter: return "Invalid key name or argument.";
    case Result::MoreData: return "More data is available.";
    case Result::NoMoreItems: return "No more data is available.";
    case Result::BadDb: return "The configuration registry database is corrupt.";
    case Result::KeyDeleted: return "The key has been marked for deletion.";
    case Result::CantWrite: return "The configuration registry key could not be written.";
  }
  // Reached only by a number outside the enumeration, since each case above returns.
  return "Unknown registry error.";
}

const char* hiveName(Hive h) {
  return h == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

const char* typeName(ValueType t) {
  switch (t) {
    case ValueType::String: return "REG_SZ";
    case ValueType::Binary: return "REG_BINARY";
    case ValueType::Dword: return "REG_DWORD";
  }
  return "REG_UNKNOWN";
}

// Compares with the names typeName() gives, ignoring case, so "reg_dword" is accepted. On failure
// out keeps its old value.
bool parseTypeName(std::string_view text, ValueType& out) {
  for (ValueType t : {ValueType::String, ValueType::Binary, ValueType::Dword}) {
    if (equalsFolded(text, typeName(t))) {
      out = t;
      return true;
    }
  }
  return false;
}

// Empty text is valid and means the starting key itself. One trailing backslash is forgiven, so
// "Software\App\" gives two components, but a lone backslash fails because an empty component
// remains. After a failure out may hold the components accepted so far.
bool parseRelativePath(std::string_view text, std::vector<std::string>& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.back() == '\\') text.remove_suffix(1);
  for (auto part : split(text)) {
    if (!validKeyName(part)) return false;
    out.emplace_back(part);
  }
  return true;
}

// Accepts the short and long root names and the kernel form, all ignoring case. The kernel form
// reaches the machine hive only. A root name alone is valid and leaves no components.
bool parseKeyPath(std::string_view text, KeyPath& out) {
  std::string_view rest;
  if (!text.empty() && text.front() == '\\') {
    // Kernel form: \REGISTRY\Machine\...
    auto parts = split(text.substr(1));
    if (parts.size() < 2 || !equalsFolded(parts[0], "REGISTRY") || !equalsFolded(parts[1], "Machine"))
      return false;
    out.hive = Hive::LocalMachine;
    // Counts both backslashes and both names. For "\REGISTRY\Machine\Software" that is 1 + 8 + 1 +
    // 7 = 17, so the rest starts at 18. Without a subkey the text is just 17 long, and std::min
    // keeps substr from throwing.
    const size_t prefix = 1 + parts[0].size() + 1 + parts[1].size();
    rest = text.substr(std::min(text.size(), prefix + 1));
  } else {
    const size_t bs = text.find('\\');
    const std::string_view root = text.substr(0, bs);
    if (equalsFolded(root, "HKLM") || equalsFolded(root, "HKEY_LOCAL_MACHINE"))
      out.hive = Hive::LocalMachine;
    else if (equalsFolded(root, "HKCU") || equalsFolded(root, "HKEY_CURRENT_USER"))
      out.hive = Hive::CurrentUser;
    else
      return false;
    rest = bs == std::string_view::npos ? std::string_view() : text.substr(bs + 1);
  }
  return parseRelativePath(rest, out.components);
}

Registry::Registry() : Registry(locations::machineRegistry(), locations::userRegistry()) {}

Registry::Registry(std::string machinePath, std::string userPath)
    : machine_(std::make_shared<HiveFile>(std::move(machinePath))),
      user_(std::make_shared<HiveFile>(std::move(userPath))) {}

Registry::~Registry() = default;

const std::shared_ptr<HiveFile>& Registry::hive(Hive h) const {
  return h == Hive::LocalMachine ? machine_ : user_;
}

// Built on the first call, with the default locations, and shared by the whole process. C++ makes
// this first construction thread-safe.
Registry& Registry::process() {
  static Registry registry;
  return registry;
}

// Common path behind opening and creating, from a hive root (id 0) or an existing key. It follows
// the components one by one, and with create set adds each one that is missing. The out key is
// assigned only on success.
Result Key::resolve(const std::shared_ptr<HiveFile>& file, int64_t from, std::string base,
                    const std::vector<std::string>& parts, Access access, bool create, Key& out,
                    bool* created) {
  if (created) *created = false;
  // Asking for write access fails here if the hive cannot be written, rather than later at the
  // first set(). Creating needs the same check even when the key itself is wanted for reading.
  if (wantsWrite(access) || create) {
    const Result w = file->checkWritable();
    if (w != Result::Success) return w;
  }
  int64_t id = from;
  std::string name = std::move(base);
  auto body = [&](sqlite::Db& db) -> Result {
    if (!alive(db, from)) return Result::KeyDeleted;
    id = from;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string spelling;
      int rc = findChild(db, id, parts[i], id, spelling);
      if (rc == SQLITE_DONE) {
        if (!create) return Result::FileNotFound;
        // The new row becomes the parent for the next component. Creating "A\B\C" where only A
        // exists inserts B under A, then C under B.
        sqlite::Stmt ins(db.handle(), "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
        rc = ins.bind(1, id).bind(2, parts[i]).bind(3, fold(parts[i])).step();
        if (rc != SQLITE_DONE) return fromSqlite(rc);
        id = sqlite3_last_insert_rowid(db.handle());
        spelling = parts[i];
        // Only the last component counts: it is the key the caller asked for, and new parents on
        // the way are not reported.
        if (created && i + 1 == parts.size()) *created = true;
      } else if (rc != SQLITE_ROW) {
        return fromSqlite(rc);
      }
      // Uses the stored spelling, not the caller's: opening "hklm\SOFTWARE" when the row says
      // "Software" gives "HKEY_LOCAL_MACHINE\Software".
      name += '\\';
      name += spelling;
    }
    return Result::Success;
  };
  Result r;
  if (parts.empty() && from == 0)
    r = Result::Success;  // a hive's root always exists
  else
    r = create ? file->write(body) : file->read(Result::FileNotFound, body);
  if (r != Result::Success) {
    // The callback may have set the flag before the write as a whole failed, so it is taken back.
    if (created) *created = false;
    return r;
  }
  out = Key(file, id, access, std::move(name));
  return Result::Success;
}

Result Key::open(Registry& reg, const KeyPath& path, Access access, Key& out) {
  return resolve(reg.hive(path.hive), 0, hiveName(path.hive), path.components, access, false, out, nullptr);
}

Result Key::create(Registry& reg, const KeyPath& path, Access access, Key& out, bool* created) {
  // A hive root cannot be created, only opened.
  if (path.components.empty()) return open(reg, path, access, out);
  return resolve(reg.hive(path.hive), 0, hiveName(path.hive), path.components, access, true, out, created);
}

// An empty relative path opens this same key again, which is a way to get it with another access.
// The new key has the access asked for here, not the one this key was opened with.
Result Key::openSubkey(std::string_view relative, Access access, Key& out) const {
  if (!file_) return Result::InvalidHandle;
  std::vector<std::string> parts;
  if (!parseRelativePath(relative, parts)) return Result::InvalidParameter;
  return resolve(file_, id_, fullName_, parts, access, false, out, nullptr);
}

Result Key::createSubkey(std::string_view relative, Access access, Key& out, bool* created) const {
  if (!file_) return Result::InvalidHandle;
  std::vector<std::string> parts;
  if (!parseRelativePath(relative, parts)) return Result::InvalidParameter;
  if (parts.empty()) return openSubkey(relative, access, out);
  return resolve(file_, id_, fullName_, parts, access, true, out, created);
}

// Gate for each method that changes values or deletes keys. A key that is not open gives
// InvalidHandle, before its access is looked at.
Result Key::writable() const {
  if (!file_) return Result::InvalidHandle;
  return wantsWrite(access_) ? Result::Success : Result::AccessDenied;
}

Result Key::query(std::string_view name, Value& out) const {
  if (!file_) return Result::InvalidHandle;
  if (!validValueName(name)) return Result::InvalidParameter;
  return file_->read(Result::FileNotFound, [&](sqlite::Db& db) -> Result {
    if (!alive(db, id_)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "SELECT type, data FROM vals WHERE key=? AND fold=?");
    const int rc = s.bind(1, id_).bind(2, fold(name)).step();
    if (rc == SQLITE_DONE) return Result::FileNotFound;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
    out.type = static_cast<ValueType>(s.columnInt(0));
    const auto blob = s.columnBlob(1);
    out.data.assign(blob.begin(), blob.end());
    return Result::Success;
  });
}

Result Key::queryDword(std::string_view name, uint32_t& out) const {
  Value v;
  const Result r = query(name, v);
  if (r != Result::Success) return r;
  // A Dword with any length but four bytes is refused, so the indexing below stays in range.
  if (v.type != ValueType::Dword || v.data.size() != 4) return Result::InvalidData;
  // Low byte first: the bytes 02 01 00 00 read as 0x0102, which is 258. Each byte is widened
  // before shifting, because a shift by 24 in plain int could overflow.
  out = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
        static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  return Result::Success;
}

Result Key::queryString(std::string_view name, std::string& out) const {
  Value v;
  const Result r = query(name, v);
  if (r != Result::Success) return r;
  if (v.type != ValueType::String) return Result::InvalidData;
  // Stored with its terminating zero, as the registry keeps REG_SZ data.
  out.assign(v.data.begin(), v.data.end());
  // Cuts at the first zero, so the bytes "ab", 0, "cd", 0 give "ab". Data without a zero is
  // returned whole.
  const size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return Result::Success;
}

// Adds the value or replaces its type and data. The limit includes data of exactly kMaxValueBytes.
Result Key::set(std::string_view name, ValueType type, std::span<const uint8_t> data) const {
  const Result w = writable();
  if (w != Result::Success) return w;
  if (!validValueName(name) || data.size() > kMaxValueBytes) return Result::InvalidParameter;
  return file_->write([&](sqlite::Db& db) -> Result {
    if (!alive(db, id_)) return Result::KeyDeleted;
    // One statement covers both cases, keyed on the folded name. An update leaves name and seq
    // alone, so setting "PATH" over "Path" keeps the first spelling and its place in enumValue().
    sqlite::Stmt s(db.handle(),
                   "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    const int rc = s.bind(1, id_).bind(2, name).bind(3, fold(name))
                       .bind(4, static_cast<int64_t>(type)).bindBlob(5, data).step();
    return rc == SQLITE_DONE ? Result::Success : fromSqlite(rc);
  });
}

Result Key::setDword(std::string_view name, uint32_t value) const {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return set(name, ValueType::Dword, bytes);
}

Result Key::setString(std::string_view name, std::string_view value) const {
  std::vector<uint8_t> bytes(value.begin(), value.end());
  // The terminating zero counts towards the size limit in set(), so the longest text that can be
  // stored is kMaxValueBytes - 1 bytes.
  bytes.push_back(0);
  return set(name, ValueType::String, bytes);
}

Result Key::deleteValue(std::string_view name) const {
  const Result w = writable();
  if (w != Result::Success) return w;
  if (!validValueName(name)) return Result::InvalidParameter;
  return file_->write([&](sqlite::Db& db) -> Result {
    if (!alive(db, id_)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "DELETE FROM vals WHERE key=? AND fold=?");
    const int rc = s.bind(1, id_).bind(2, fold(name)).step();
    if (rc != SQLITE_DONE) return fromSqlite(rc);
    // A DELETE that matches nothing still finishes normally, so the row count is what tells a
    // missing value from a removed one.
    return sqlite3_changes(db.handle()) == 0 ? Result::FileNotFound : Result::Success;
  });
}

// Refuses a key that has subkeys with AccessDenied; values alone do not stop it.
Result Key::deleteSubkey(std::string_view name) const { return removeSubkey(name, false); }

Result Key::deleteTree(std::string_view name) const { return removeSubkey(name, true); }

Result Key::removeSubkey(std::string_view name, bool withSubkeys) const {
  const Result w = writable();
  if (w != Result::Success) return w;
  std::vector<std::string> parts;
  // The name may be a path, and only its last key, with what lies below it, is removed. An empty
  // path is refused, so a key cannot delete itself and the hive root is never the target.
  if (!parseRelativePath(name, parts) || parts.empty()) return Result::InvalidParameter;
  return file_->write([&](sqlite::Db& db) -> Result {
    if (!alive(db, id_)) return Result::KeyDeleted;
    int64_t target = 0;
    const Result found = walk(db, id_, parts, target);
    if (found != Result::Success) return found;
    if (!withSubkeys) {
      sqlite::Stmt child(db.handle(), "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
      if (child.bind(1, target).step() == SQLITE_ROW) return Result::AccessDenied;
    }
    return deleteKeys(db, target);
  });
}

// Index 0 is the first value in seq order. Each call counts afresh, so deleting value 0 turns the
// former value 1 into value 0; a loop that deletes should not also advance its index.
Result Key::enumValue(uint32_t index, std::string& name, Value& value, size_t nameRoom,
                      size_t dataRoom) const {
  if (!file_) return Result::InvalidHandle;
  return file_->read(Result::NoMoreItems, [&](sqlite::Db& db) -> Result {
    if (!alive(db, id_)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "SELECT name, type, data FROM vals WHERE key=? ORDER BY seq LIMIT 1 OFFSET ?");
    const int rc = s.bind(1, id_).bind(2, static_cast<int64_t>(index)).step();
    if (rc == SQLITE_DONE) return Result::NoMoreItems;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
    name = s.columnText(0);
    value.type = static_cast<ValueType>(s.columnInt(1));
    const auto blob = s.columnBlob(2);
    value.data.assign(blob.begin(), blob.end());
    // The name needs one spare place for a terminator, the data does not: with nameRoom 4, "abc"
    // fits and "abcd" does not. On MoreData name and value are filled all the same, so the caller
    // can see the sizes needed.
    const bool fits = name.size() < nameRoom && value.data.size() <= dataRoom;
    return fits ? Result::Success : Result::MoreData;
  });
}

// Subkeys come in order of folded name, not of creation, so a key added during a loop can shift
// the indexes after it.
Result Key::enumSubkey(uint32_t index, std::string& name, size_t nameRoom) const {
  if (!file_) return Result::InvalidHandle;
  return file_->read(Result::NoMoreItems, [&](sqlite::Db& db) -> Result {
    if (!alive(db, id_)) return Result::KeyDeleted;
    sqlite::Stmt s(db.handle(), "SELECT name FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
    const int rc = s.bind(1, id_).bind(2, static_cast<int64_t>(index)).step();
    if (rc == SQLITE_DONE) return Result::NoMoreItems;
    if (rc != SQLITE_ROW) return fromSqlite(rc);
    name = s.columnText(0);
    return name.size() < nameRoom ? Result::Success : Result::MoreData;
  });
}

// Opens the key for this one read. A missing key and a missing value both come back as
// FileNotFound.
Result queryDword(Registry& reg, std::string_view keyPath, std::string_view name, uint32_t& out) {
  KeyPath path;
  if (!parseKeyPath(keyPath, path)) return Result::InvalidParameter;
  Key key;
  const Result r = Key::open(reg, path, Access::Read, key);
  return r == Result::Success ? key.queryDword(name, out) : r;
}

// Goes through create, so missing keys along the path are added before the value is written.
Result setDword(Registry& reg, std::string_view keyPath, std::string_view name, uint32_t value) {
  KeyPath path;
  if (!parseKeyPath(keyPath, path)) return Result::InvalidParameter;
  Key key;
  const Result r = Key::create(reg, path, Access::Write, key);
  return r == Result::Success ? key.setDword(name, value) : r;
}

}  // namespace tpx::reg
