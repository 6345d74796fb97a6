/*
 * Turns registry paths and names into operations on hive stores and merges two stores into one
 * view of a key. A path is parsed into a hive and components, Key::resolve finds or makes it in
 * the store, and the key then holds the store, its id there and its path. Values listed in
 * MemberValues live in a second store, members.db beside the machine hive, where the key is found
 * by path because ids differ between stores. Writes pass the key's own access first, then the
 * store's. Enumeration is served from a listing cached in the key.
 */
#include "tpx/platform/store/registry.h"

#include <algorithm>
#include <cctype>

#include "store/memory_hive.h"
#include "store/open_hives.h"
#include "store/sqlite_hive.h"
#include "tpx/platform/process/locations.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::reg {
namespace {

// Data up to this size comes with a value's listing; larger data is read when its index is
// asked for, so that a listing stays small whatever the key holds.
constexpr size_t kListedDataBytes = 4u << 10;

// Folds both sides with foldName, so names compare here just as they do in the stores.
bool equalsFolded(std::string_view a, std::string_view b) { return foldName(a) == foldName(b); }

// Cuts at each backslash and keeps empty parts, so n backslashes give n + 1 parts: "A\B" gives
// two, "A\\B" three with an empty one in the middle, and empty text a single empty part. The parts
// are views into text and live no longer than it does.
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

// Refusing the empty name is what rejects doubled backslashes in a path. The size is counted in
// bytes.
bool validKeyName(std::string_view name) { return !name.empty() && name.size() <= kMaxKeyNameChars; }

// Unlike a key, a value may have the empty name.
bool validValueName(std::string_view name) { return name.size() <= kMaxValueNameChars; }

// Tests bits rather than equality, so an access with other bits beside Write's counts too.
bool wantsWrite(Access a) { return (static_cast<uint8_t>(a) & static_cast<uint8_t>(Access::Write)) != 0; }

std::vector<std::string> folded(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const auto& p : parts) out.push_back(foldName(p));
  return out;
}

// Builds the table that namesAt searches, folded once here so that lookups compare plain strings.
// An entry whose key does not parse is left out. The hive part of the path is dropped, because
// Key::open and Key::create hand the table to machine keys only.
std::shared_ptr<const MemberValues> memberValuesIn(std::shared_ptr<HiveStore> store) {
  auto members = std::make_shared<MemberValues>();
  members->store = std::move(store);
  for (const auto& v : protocol::memberValues()) {
    KeyPath path;
    if (parseKeyPath(v.key, path)) members->table.emplace_back(folded(path.components), foldName(v.name));
  }
  return members;
}

}  // namespace

// Compares whole paths, so a key above or below a listed one gets no names from it. An empty
// result means the key has no member values.
std::vector<std::string> MemberValues::namesAt(const std::vector<std::string>& components) const {
  const auto key = folded(components);
  std::vector<std::string> names;
  for (const auto& [at, name] : table)
    if (at == key) names.push_back(name);
  return names;
}

// Puts the member hive in the machine hive's folder: "/data/machine.db" gives "/data/members.db",
// and a bare "machine.db" gives "members.db" in the working directory.
std::string memberHivePath(const std::string& machinePath) {
  const size_t slash = machinePath.rfind('/');
  return (slash == std::string::npos ? std::string() : machinePath.substr(0, slash + 1)) + "members.db";
}

// Works byte by byte, so the length stays the same. Store files keep folded names as their lookup
// keys: if the folding changed, names already on disk could no longer be found.
std::string foldName(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative arguments other than EOF, hence the step through unsigned
  // char for bytes from 0x80 up.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

// There is no default case, so a compiler that checks switches can point out a Result added
// without a text. The return after the switch serves numbers outside the enumeration.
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
  return "Unknown registry error.";
}

const char* hiveName(Hive h) { return h == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// A type can be a number cast straight from a store file, so one outside the enumeration may
// arrive here and gets REG_UNKNOWN.
const char* typeName(ValueType t) {
  switch (t) {
    case ValueType::String: return "REG_SZ";
    case ValueType::Binary: return "REG_BINARY";
    case ValueType::Dword: return "REG_DWORD";
  }
  return "REG_UNKNOWN";
}

// The inverse of typeName, ignoring case: "reg_dword" gives Dword. A type added to ValueType must
// be added to this list as well. out is left alone when nothing matches.
bool parseTypeName(std::string_view text, ValueType& out) {
  for (ValueType t : {ValueType::String, ValueType::Binary, ValueType::Dword}) {
    if (equalsFolded(text, typeName(t))) {
      out = t;
      return true;
    }
  }
  return false;
}

// Drops one trailing backslash, so "A\B\" means the same as "A\B", while a lone backslash leaves
// an empty part and is refused. Empty text is valid and names the starting key itself. On false,
// out may already hold the components before the bad one.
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

// Root names match in either case, in the short or the long form. out may be partly filled on
// false, so use it only after true.
bool parseKeyPath(std::string_view text, KeyPath& out) {
  std::string_view rest;
  if (!text.empty() && text.front() == '\\') {
    // Kernel form: \REGISTRY\Machine\...
    auto parts = split(text.substr(1));
    if (parts.size() < 2 || !equalsFolded(parts[0], "REGISTRY") || !equalsFolded(parts[1], "Machine")) return false;
    out.hive = Hive::LocalMachine;
    // Counts the leading backslash, both names and the backslash between them. For
    // \REGISTRY\Machine\Software that is 1 + 8 + 1 + 7 = 17, and one more separator puts the rest
    // at offset 18. Text that ends after Machine is 17 long, where substr(18) would throw, so min
    // holds the offset at 17.
    const size_t prefix = 1 + parts[0].size() + 1 + parts[1].size();
    rest = text.substr(std::min(text.size(), prefix + 1));
  } else {
    const size_t bs = text.find('\\');
    // Without a backslash bs is npos, and the whole text is the root.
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

// These stores come from openHive, so registries made one after another share open connections;
// the constructor that takes paths opens its own.
Registry::Registry()
    : machine_(openHive(locations::machineRegistry())),
      user_(openHive(locations::userRegistry())),
      members_(memberValuesIn(openHive(memberHivePath(locations::machineRegistry())))) {}

// machinePath is copied, not moved, because the member hive's path is derived from it as well.
Registry::Registry(std::string machinePath, std::string userPath)
    : machine_(std::make_shared<SqliteHive>(machinePath)),
      user_(std::make_shared<SqliteHive>(std::move(userPath))),
      members_(memberValuesIn(std::make_shared<SqliteHive>(memberHivePath(machinePath)))) {}

Registry::Registry(InMemory)
    : machine_(std::make_shared<MemoryHive>()),
      user_(std::make_shared<MemoryHive>()),
      members_(memberValuesIn(std::make_shared<MemoryHive>())) {}

Registry::~Registry() = default;

const std::shared_ptr<HiveStore>& Registry::hive(Hive h) const { return h == Hive::LocalMachine ? machine_ : user_; }

// Made on first use; the language makes threads that arrive together wait for the one
// construction.
Registry& Registry::process() {
  static Registry registry;
  return registry;
}

// The member names are looked up once, here, and stay with the key. The lookup is in the body
// because it needs path_ already filled.
Key::Key(Place place, Access access, std::string fullName)
    : store_(std::move(place.store)),
      members_(std::move(place.members)),
      path_(std::move(place.path)),
      id_(place.id),
      access_(access),
      fullName_(std::move(fullName)) {
  if (members_) memberNames_ = members_->namesAt(path_);
}

// Opening and creating, from a hive or from a key, end here. Write access is checked before the
// store is asked for the path, and out is assigned last, so on failure it keeps what it held. Path
// and full name take the spellings the store returns: asking for "software" gives "Software" if
// the key was first made that way.
Result Key::resolve(const Place& from, std::string base, const std::vector<std::string>& parts, Access access,
                    bool create, Key& out, bool* created) {
  if (created) *created = false;
  Place place = from;
  // The path as asked for serves only the lookup of member values, which ignores case; the stored
  // spellings replace it further down.
  place.path.insert(place.path.end(), parts.begin(), parts.end());
  const bool hasMemberValues = place.members && !place.members->namesAt(place.path).empty();
  if (create || wantsWrite(access)) {
    // A key with member values opens for writing when either hive may be written; each
    // write is then checked against the hive it goes to. Only the machine hive makes keys:
    // without its write access such a key must exist already.
    Result w = from.store->checkWritable();
    if (w != Result::Success && hasMemberValues && place.members->store->checkWritable() == Result::Success) {
      w = Result::Success;
      create = false;
    }
    if (w != Result::Success) return w;
  }
  bool isNew = false;
  std::vector<std::string> spellings;
  // A hive's root always exists.
  if (!parts.empty() || from.id != 0) {
    // With no parts this still asks the store whether the starting key exists.
    const Result r = from.store->resolve(from.id, parts, create, place.id, spellings, isNew);
    if (r != Result::Success) return r;
  }
  // With no parts there are no spellings either, and the key keeps the name and path of its
  // starting point.
  for (const auto& spelling : spellings) base += '\\' + spelling;
  place.path.resize(from.path.size());
  place.path.insert(place.path.end(), spellings.begin(), spellings.end());
  if (created) *created = isNew;
  out = Key(std::move(place), access, std::move(base));
  return Result::Success;
}

// Id 0 is the hive's root, so the walk starts there with an empty path. A user key gets no member
// table and therefore has no member values.
Result Key::open(Registry& reg, const KeyPath& path, Access access, Key& out) {
  const bool machine = path.hive == Hive::LocalMachine;
  return resolve({reg.hive(path.hive), machine ? reg.memberValues() : nullptr, 0, {}}, hiveName(path.hive),
                 path.components, access, false, out, nullptr);
}

Result Key::create(Registry& reg, const KeyPath& path, Access access, Key& out, bool* created) {
  if (path.components.empty()) return open(reg, path, access, out);
  const bool machine = path.hive == Hive::LocalMachine;
  return resolve({reg.hive(path.hive), machine ? reg.memberValues() : nullptr, 0, {}}, hiveName(path.hive),
                 path.components, access, true, out, created);
}

// Walks from this key's id, not from the root. An empty relative path opens the same key again,
// with the access asked for now.
Result Key::openSubkey(std::string_view relative, Access access, Key& out) const {
  if (!store_) return Result::InvalidHandle;
  std::vector<std::string> parts;
  if (!parseRelativePath(relative, parts)) return Result::InvalidParameter;
  return resolve({store_, members_, id_, path_}, fullName_, parts, access, false, out, nullptr);
}

Result Key::createSubkey(std::string_view relative, Access access, Key& out, bool* created) const {
  if (!store_) return Result::InvalidHandle;
  std::vector<std::string> parts;
  if (!parseRelativePath(relative, parts)) return Result::InvalidParameter;
  if (parts.empty()) return openSubkey(relative, access, out);
  return resolve({store_, members_, id_, path_}, fullName_, parts, access, true, out, created);
}

// Tells how the key was opened, not whether its store can be written; the writing methods check
// both.
Result Key::writable() const {
  if (!store_) return Result::InvalidHandle;
  return wantsWrite(access_) ? Result::Success : Result::AccessDenied;
}

// memberNames_ is already folded, so only the name asked for needs folding.
bool Key::isMemberValue(std::string_view name) const {
  if (memberNames_.empty()) return false;
  const std::string f = foldName(name);
  return std::find(memberNames_.begin(), memberNames_.end(), f) != memberNames_.end();
}

// Finds this key's counterpart in the member hive, or makes it if create is set. The lookup goes
// from the root by path, since id_ belongs to the other store. Both calls write id, and only the
// second one's is meant for the caller.
Result Key::memberKey(bool create, int64_t& id) const {
  // The key must still exist in the machine hive, which alone decides what keys there are.
  std::vector<std::string> none;
  bool isNew = false;
  const Result alive = store_->resolve(id_, {}, false, id, none, isNew);
  if (alive != Result::Success) return alive;
  return members_->store->resolve(0, path_, create, id, none, isNew);
}

// If the member hive does not have this key, the result is FileNotFound, even when the machine
// hive holds a row of the same name.
Result Key::memberRead(const std::function<Result(HiveStore&, int64_t)>& op) const {
  int64_t id = 0;
  const Result r = memberKey(false, id);
  return r == Result::Success ? op(*members_->store, id) : r;
}

// Writability is checked before memberKey(true), which would already write the missing part of the
// path.
Result Key::memberWrite(const std::function<Result(HiveStore&, int64_t)>& op) const {
  const Result w = members_->store->checkWritable();
  if (w != Result::Success) return w;
  int64_t id = 0;
  const Result r = memberKey(true, id);
  return r == Result::Success ? op(*members_->store, id) : r;
}

// A member value is read from the member hive alone. There is no fallback to the machine hive,
// whose row of that name only marks a place in the order.
Result Key::query(std::string_view name, Value& out) const {
  if (!store_) return Result::InvalidHandle;
  if (!validValueName(name)) return Result::InvalidParameter;
  if (isMemberValue(name)) return memberRead([&](HiveStore& store, int64_t id) { return store.query(id, name, out); });
  return store_->query(id_, name, out);
}

// The lowest byte comes first whatever the processor's own order: 01 02 00 00 gives 1 + 2 * 256 =
// 513. Data of another type or length is InvalidData, and out is then left alone.
Result Key::queryDword(std::string_view name, uint32_t& out) const {
  Value v;
  const Result r = query(name, v);
  if (r != Result::Success) return r;
  if (v.type != ValueType::Dword || v.data.size() != 4) return Result::InvalidData;
  out = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
        static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  return Result::Success;
}

// The text ends at the first zero, so anything stored after it is dropped. Data without a zero is
// taken whole.
Result Key::queryString(std::string_view name, std::string& out) const {
  Value v;
  const Result r = query(name, v);
  if (r != Result::Success) return r;
  if (v.type != ValueType::String) return Result::InvalidData;
  // Stored with its terminating zero, as the registry keeps REG_SZ data.
  out.assign(v.data.begin(), v.data.end());
  const size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return Result::Success;
}

// Checks the key's access, the name and the size, then chooses the store by name. A key may be
// open for writing while only one of its two hives can be written, so each branch asks its own
// store.
Result Key::set(std::string_view name, ValueType type, std::span<const uint8_t> data) const {
  const Result w = writable();
  if (w != Result::Success) return w;
  if (!validValueName(name) || data.size() > kMaxValueBytes) return Result::InvalidParameter;
  listing_ = {};  // an enumeration starts over after a change through this key
  if (isMemberValue(name)) {
    const Result r = memberWrite([&](HiveStore& store, int64_t id) { return store.set(id, name, type, data); });
    // Root keeps the value's place in the key's creation order: a row without data in the
    // machine hive (members cannot write one; their new values come after the key's own).
    Value place;
    // An existing row is kept as it is, so the place does not move. Whether the row can be added
    // has no effect on the result, which is the member hive's.
    if (r == Result::Success && store_->checkWritable() == Result::Success &&
        store_->query(id_, name, place) == Result::FileNotFound)
      store_->set(id_, name, type, {});
    return r;
  }
  if (const Result hw = store_->checkWritable(); hw != Result::Success) return hw;
  return store_->set(id_, name, type, data);
}

// Writes the order queryDword reads: 513 becomes 01 02 00 00.
Result Key::setDword(std::string_view name, uint32_t value) const {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return set(name, ValueType::Dword, bytes);
}

// The added zero counts toward kMaxValueBytes: "ab" takes 3 bytes.
Result Key::setString(std::string_view name, std::string_view value) const {
  std::vector<uint8_t> bytes(value.begin(), value.end());
  bytes.push_back(0);
  return set(name, ValueType::String, bytes);
}

Result Key::deleteValue(std::string_view name) const {
  const Result w = writable();
  if (w != Result::Success) return w;
  if (!validValueName(name)) return Result::InvalidParameter;
  listing_ = {};
  // The result reported is the member hive's; the machine hive's row goes too, so a value made
  // again does not return to its old place.
  if (isMemberValue(name)) {
    const Result r = memberWrite([&](HiveStore& store, int64_t id) { return store.deleteValue(id, name); });
    if (store_->checkWritable() == Result::Success) store_->deleteValue(id_, name);  // its place
    return r;
  }
  if (const Result hw = store_->checkWritable(); hw != Result::Success) return hw;
  return store_->deleteValue(id_, name);
}

Result Key::deleteSubkey(std::string_view name) const { return removeSubkey(name, false); }

Result Key::deleteTree(std::string_view name) const { return removeSubkey(name, true); }

// name may be a path of several components. An empty one is refused, since it would name this key
// itself. Whether a key with subkeys may go is left to the store, through withSubkeys.
Result Key::removeSubkey(std::string_view name, bool withSubkeys) const {
  const Result w = writable();
  if (w != Result::Success) return w;
  std::vector<std::string> parts;
  if (!parseRelativePath(name, parts) || parts.empty()) return Result::InvalidParameter;
  if (const Result hw = store_->checkWritable(); hw != Result::Success) return hw;
  const Result r = store_->removeSubkey(id_, parts, withSubkeys);
  if (r != Result::Success || !members_) return r;
  // The key's member values go with it, so a key made again later starts without them.
  std::vector<std::string> below = path_;
  // The path starts at the root because id_ means nothing in the member hive.
  below.insert(below.end(), parts.begin(), parts.end());
  int64_t id = 0;
  std::vector<std::string> spellings;
  bool created = false;
  // A failed lookup, as when no member value was ever written under this path, leaves the machine
  // hive's successful removal as the result.
  if (members_->store->resolve(0, below, false, id, spellings, created) != Result::Success) return Result::Success;
  // Takes subkeys along even for deleteSubkey: the machine hive no longer has the key, so whatever
  // the member hive keeps below it belongs to nothing.
  return members_->store->removeSubkey(0, below, true);
}

// A key with member values: its values in the machine hive's creation order, each member
// value at its place there with the member hive's data (left out when a member deleted it),
// then member values that have no place there (made by members).
Result Key::listMerged(std::vector<ListedValue>& out, size_t dataRoom) const {
  std::vector<ListedValue> own;
  Result r = store_->listValues(id_, dataRoom, own);
  // The comma operator moves the list out first and then returns r. Without member names the key's
  // own list is already the whole answer.
  if (r != Result::Success || memberNames_.empty()) return out = std::move(own), r;
  std::vector<ListedValue> theirs;
  int64_t id = 0;
  r = memberKey(false, id);
  if (r == Result::Success) r = members_->store->listValues(id, dataRoom, theirs);
  // FileNotFound is ordinary here: the member hive has no such key yet. theirs stays empty, and
  // own rows with member names are left out below.
  if (r != Result::Success && r != Result::FileNotFound) return r;
  // A key has few member values: each of the key's own values is compared with them alone.
  std::vector<std::string> theirFolds;
  for (const auto& v : theirs) theirFolds.push_back(foldName(v.name));
  std::vector<bool> placed(theirs.size(), false);
  out.clear();
  out.reserve(own.size() + theirs.size());
  // With member values Mode and Level, own rows A, Mode, C and member rows level, mode give A,
  // Mode with the member hive's data, C, level.
  for (auto& v : own) {
    const std::string fold = foldName(v.name);
    const auto at = std::find(theirFolds.begin(), theirFolds.end(), fold);
    const size_t i = static_cast<size_t>(at - theirFolds.begin());
    // Set for each match, so the last loop does not list the name a second time.
    if (at != theirFolds.end()) placed[i] = true;
    if (std::find(memberNames_.begin(), memberNames_.end(), fold) == memberNames_.end()) {
      out.push_back(std::move(v));
    } else if (at != theirFolds.end()) {
      out.push_back(theirs[i]);
      out.back().name = std::move(v.name);  // the spelling of its place
    }
  }
  for (size_t i = 0; i < theirs.size(); ++i)
    if (!placed[i]) out.push_back(std::move(theirs[i]));
  return Result::Success;
}

// valid is set only on success, so after a failure the next enumeration reads again. For names
// alone the room is 0, and only empty values count as having their data.
Result Key::list(bool withData) const {
  listing_ = {};
  const Result r = listMerged(listing_.values, withData ? kListedDataBytes : 0);
  listing_.valid = r == Result::Success;
  listing_.withData = withData;
  return r;
}

// Indexes are served from the listing read at index 0; a value too large to be listed with
// its data is read when its index is asked for, and left out if it is gone by then.
Result Key::enumAt(uint32_t index, std::string& name, Value* value) const {
  if (!store_) return Result::InvalidHandle;
  // Rereading at index 0 lets a caller that counts up from there work through one listing. A
  // listing read for names alone cannot serve data, so it is read again when data is wanted.
  if (index == 0 || !listing_.valid || (value && !listing_.withData)) {
    const Result r = list(value != nullptr);
    if (r != Result::Success) return r;
  }
  while (index < listing_.values.size()) {
    ListedValue& v = listing_.values[index];
    if (!value || v.hasData) {
      name = v.name;
      if (value) value->type = v.type, value->data = v.data;
      return Result::Success;
    }
    // Goes through query so that a member value comes from the member hive. With the limit at 4096
    // bytes, a value of 5000 is read this way.
    const Result q = query(v.name, *value);
    if (q == Result::Success) return name = v.name, Result::Success;
    if (q != Result::FileNotFound) return q;
    // The next entry moves to this index, so the loop continues without counting up.
    listing_.values.erase(listing_.values.begin() + index);
  }
  return Result::NoMoreItems;
}

// nameRoom includes the terminating zero, hence the strict comparison: a name of 5 bytes needs
// room for 6. On MoreData name and value are filled in all the same, so their sizes show how much
// room is needed.
Result Key::enumValue(uint32_t index, std::string& name, Value& value, size_t nameRoom, size_t dataRoom) const {
  const Result r = enumAt(index, name, &value);
  if (r != Result::Success) return r;
  const bool fits = name.size() < nameRoom && value.data.size() <= dataRoom;
  return fits ? Result::Success : Result::MoreData;
}

Result Key::enumValueName(uint32_t index, std::string& name, size_t nameRoom) const {
  const Result r = enumAt(index, name, nullptr);
  if (r != Result::Success) return r;
  return name.size() < nameRoom ? Result::Success : Result::MoreData;
}

// Asks the key's own store alone; a key that exists only in the member hive is not listed.
Result Key::enumSubkey(uint32_t index, std::string& name, size_t nameRoom) const {
  if (!store_) return Result::InvalidHandle;
  const Result r = store_->enumSubkey(id_, index, name);
  if (r != Result::Success) return r;
  return name.size() < nameRoom ? Result::Success : Result::MoreData;
}

// A member value gives false whatever the state of the files; for other names the key's store
// decides. A key that is not open gives false and leaves why alone.
bool Key::rootOnly(std::string_view name, std::string* why) const {
  if (!store_) return false;
  if (isMemberValue(name)) {
    if (why) *why = "\"" + std::string(name) + "\" of " + fullName_ + " may be changed by members of tpx";
    return false;
  }
  return store_->rootOnly(why);
}

Result openKey(Registry& reg, std::string_view keyPath, Access access, Key& key) {
  KeyPath path;
  if (!parseKeyPath(keyPath, path)) return Result::InvalidParameter;
  return Key::open(reg, path, access, key);
}

Result queryDword(Registry& reg, std::string_view keyPath, std::string_view name, uint32_t& out) {
  Key key;
  const Result r = openKey(reg, keyPath, Access::Read, key);
  return r == Result::Success ? key.queryDword(name, out) : r;
}

Result queryString(Registry& reg, std::string_view keyPath, std::string_view name, std::string& out) {
  Key key;
  const Result r = openKey(reg, keyPath, Access::Read, key);
  return r == Result::Success ? key.queryString(name, out) : r;
}

// Makes the key if it is missing, where the two reading helpers above only open it.
Result setDword(Registry& reg, std::string_view keyPath, std::string_view name, uint32_t value) {
  KeyPath path;
  if (!parseKeyPath(keyPath, path)) return Result::InvalidParameter;
  Key key;
  const Result r = Key::create(reg, path, Access::Write, key);
  return r == Result::Success ? key.setDword(name, value) : r;
}

}  // namespace tpx::reg
