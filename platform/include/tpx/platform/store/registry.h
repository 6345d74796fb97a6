// The registry store: two hives (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER), each one
// SQLite file (or, for tests and fuzzers, kept in memory), with the semantics programs of this system rely on.
// The machine hive is root's; the few machine values that members of the tpx group change
// themselves (tpx::protocol::memberValues) live in a second file, the member hive, beside
// it, and are reached through the same keys. Semantics:
// case-insensitive key and value names that keep their spelling, values enumerated in creation order, "more data" for
// an enumeration whose caller-sized room is too small, and access checked when a key is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::reg {

// Win32 error numbers, as the registry functions return them.
enum class Result : uint32_t {
  Success = 0,
  FileNotFound = 2,       // no such key or value
  AccessDenied = 5,       // write access to a store that is not writable; key has subkeys
  InvalidHandle = 6,      // operation on a closed key
  InvalidData = 13,       // value of another type than asked for
  InvalidParameter = 87,  // malformed name or argument
  MoreData = 234,         // caller's room too small
  NoMoreItems = 259,      // enumeration index past the end
  BadDb = 1009,           // the store file is not a registry database
  KeyDeleted = 1018,      // the key was deleted while open
  CantWrite = 1013,       // the store could not be written (disk, I/O)
};

// One line of text for a result, in the words users know from the registry editor.
const char* describe(Result r);

enum class Hive : uint8_t { LocalMachine, CurrentUser };
enum class Access : uint8_t { Read = 1, Write = 2, All = 3 };
enum class ValueType : uint32_t { String = 1, Binary = 3, Dword = 4 };

const char* hiveName(Hive h);       // "HKEY_LOCAL_MACHINE"
const char* typeName(ValueType t);  // "REG_DWORD"
bool parseTypeName(std::string_view text, ValueType& out);

struct Value {
  ValueType type = ValueType::Binary;
  std::vector<uint8_t> data;
};

// One value as a key's listing gives it; `data` holds its data only when `hasData`.
struct ListedValue {
  std::string name;
  ValueType type = ValueType::Binary;
  size_t size = 0;
  bool hasData = false;
  std::vector<uint8_t> data;
};

// A parsed key path: the hive and the subkey components below it.
struct KeyPath {
  Hive hive = Hive::LocalMachine;
  std::vector<std::string> components;
};

// Accepts "HKLM\...", "HKEY_LOCAL_MACHINE\...", "HKCU\...", "HKEY_CURRENT_USER\..." and the
// kernel form "\REGISTRY\Machine\..." (case-insensitive roots). A single trailing backslash
// is allowed; empty components, over-long names and unknown roots are malformed.
bool parseKeyPath(std::string_view text, KeyPath& out);
// Splits "A\B\C" relative to an open key; empty text is the key itself.
bool parseRelativePath(std::string_view text, std::vector<std::string>& out);

inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
// Larger data is refused on write: no value may make every reader of its key carry it.
inline constexpr size_t kMaxValueBytes = 64u << 10;

class HiveStore;
struct MemberValues;

// Asks for a registry whose hives live in memory only.
struct InMemory {};

// The two hives of a process, located by TPX_REGISTRY and TPX_USER_REGISTRY unless named;
// the member hive is the file memberHivePath(machinePath).
class Registry {
 public:
  // Shares the open store files with the process's other registries made this way.
  Registry();
  Registry(std::string machinePath, std::string userPath);
  // Two empty hives that live in this object only, for unit tests and fuzzers.
  explicit Registry(InMemory);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::shared_ptr<HiveStore>& hive(Hive h) const;
  const std::shared_ptr<const MemberValues>& memberValues() const { return members_; }

  // The registry of this process, opened on first use from the environment.
  static Registry& process();

 private:
  std::shared_ptr<HiveStore> machine_;
  std::shared_ptr<HiveStore> user_;
  std::shared_ptr<const MemberValues> members_;
};

// The member hive beside a machine hive file: members.db in the same folder.
std::string memberHivePath(const std::string& machinePath);

// Creates the machine hive and the member hive where they do not exist yet and moves every
// member value that the machine hive still holds (a store from before the member hive)
// into the member hive, keeping its data. Run by root at installation; safe to run again.
Result setUpMachineStores(Registry& registry);

// Unlimited room for enumeration calls that do not emulate a caller's buffer.
inline constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

// An open key. Copyable handles to the same key; closing one does not close the others.
class Key {
 public:
  Key() = default;

  static Result open(Registry& reg, const KeyPath& path, Access access, Key& out);
  static Result create(Registry& reg, const KeyPath& path, Access access, Key& out, bool* created = nullptr);
  // Opens or creates a key below this one ("A\B" allowed).
  Result openSubkey(std::string_view relative, Access access, Key& out) const;
  Result createSubkey(std::string_view relative, Access access, Key& out, bool* created = nullptr) const;

  Result query(std::string_view name, Value& out) const;
  Result queryDword(std::string_view name, uint32_t& out) const;
  Result queryString(std::string_view name, std::string& out) const;

  Result set(std::string_view name, ValueType type, std::span<const uint8_t> data) const;
  Result setDword(std::string_view name, uint32_t value) const;
  Result setString(std::string_view name, std::string_view value) const;
  Result deleteValue(std::string_view name) const;

  // Deletes a direct subkey that has no subkeys of its own (AccessDenied otherwise).
  Result deleteSubkey(std::string_view name) const;
  // Deletes a subkey with everything below it.
  Result deleteTree(std::string_view name) const;

  // Value at `index` in creation order. nameRoom counts characters with the terminating
  // zero, dataRoom bytes, as a caller's buffers would; MoreData when either is too small
  // (name and value are still filled in).
  Result enumValue(uint32_t index, std::string& name, Value& value, size_t nameRoom = kUnlimited,
                   size_t dataRoom = kUnlimited) const;
  // The name alone, no data read or copied.
  Result enumValueName(uint32_t index, std::string& name, size_t nameRoom = kUnlimited) const;
  // Subkey at `index`, in case-insensitive name order.
  Result enumSubkey(uint32_t index, std::string& name, size_t nameRoom = kUnlimited) const;

  // The full name with the hive's long name and the stored spelling of each component.
  const std::string& fullName() const { return fullName_; }

  // True when only root can change the value `name` of this key: it is not a member value
  // and its hive's files are out of every other user's reach. What a privileged program
  // runs must come from such a value. `why` says otherwise, for the log.
  bool rootOnly(std::string_view name, std::string* why = nullptr) const;

 private:
  // Where a key is: its hive's store, its id there, and its components from the hive's root.
  struct Place {
    std::shared_ptr<HiveStore> store;
    std::shared_ptr<const MemberValues> members;  // the machine hive's keys only
    int64_t id = 0;
    std::vector<std::string> path;
  };
  Key(Place place, Access access, std::string fullName);
  static Result resolve(const Place& from, std::string base, const std::vector<std::string>& parts, Access access,
                        bool create, Key& out, bool* created);
  Result writable() const;
  Result removeSubkey(std::string_view name, bool withSubkeys) const;
  bool isMemberValue(std::string_view name) const;
  // This key's place in the member hive, created when `create`.
  Result memberKey(bool create, int64_t& id) const;
  Result memberWrite(const std::function<Result(HiveStore&, int64_t)>& op) const;
  Result memberRead(const std::function<Result(HiveStore&, int64_t)>& op) const;
  Result enumAt(uint32_t index, std::string& name, Value* value) const;
  // Reads the key's values (the machine hive's merged with its member values) into
  // listing_, with the data of small ones when `withData`.
  Result list(bool withData) const;
  Result listMerged(std::vector<ListedValue>& out, size_t dataRoom) const;

  std::shared_ptr<HiveStore> store_;
  std::shared_ptr<const MemberValues> members_;
  std::vector<std::string> memberNames_;  // folded names of this key's member values
  std::vector<std::string> path_;
  // What an enumeration through this handle serves its indexes from: read at index 0, or
  // when nothing was read yet, and dropped when the key is changed through this handle.
  // A handle is used by one thread at a time, as a registry key handle is.
  struct Listing {
    bool valid = false;
    bool withData = false;
    std::vector<ListedValue> values;
  };
  mutable Listing listing_;
  int64_t id_ = 0;
  Access access_ = Access::Read;
  std::string fullName_;
};

// Convenience for callers that hold a full path: open a key, query one DWORD or string,
// set one DWORD.
Result openKey(Registry& reg, std::string_view keyPath, Access access, Key& key);
Result queryDword(Registry& reg, std::string_view keyPath, std::string_view name, uint32_t& out);
Result queryString(Registry& reg, std::string_view keyPath, std::string_view name, std::string& out);
Result setDword(Registry& reg, std::string_view keyPath, std::string_view name, uint32_t value);

}  // namespace tpx::reg
