// The storage of one hive, behind which the registry's semantics (names, access, rooms of
// enumeration calls) sit: a SQLite file (sqlite_hive.h) or memory only (memory_hive.h).
// Keys are numbered; 0 is the hive's root, which always exists. Every operation on a key
// that no longer exists answers KeyDeleted; names compare by foldName.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::reg {

// Names compare case-insensitively by this ASCII folding.
std::string foldName(std::string_view text);

class HiveStore {
 public:
  virtual ~HiveStore() = default;

  // AccessDenied when this hive cannot be written.
  virtual Result checkWritable() const = 0;
  // True when only root (or this process's own user) can change what the hive holds.
  virtual bool rootOnly(std::string* why) const = 0;

  // Follows `parts` below key `from` (creating what is missing when `create`), giving the
  // last key's id and the stored spelling of each part; `created` tells whether the last
  // key is new. FileNotFound when a part is missing and nothing may be created.
  virtual Result resolve(int64_t from, const std::vector<std::string>& parts, bool create, int64_t& id,
                         std::vector<std::string>& spellings, bool& created) = 0;

  virtual Result query(int64_t key, std::string_view name, Value& out) = 0;
  // Creates the value at the end of the creation order, or overwrites it in its place
  // keeping its first spelling.
  virtual Result set(int64_t key, std::string_view name, ValueType type, std::span<const uint8_t> data) = 0;
  virtual Result deleteValue(int64_t key, std::string_view name) = 0;
  // Deletes the key at `parts` below `key`; AccessDenied when it has subkeys and
  // !withSubkeys.
  virtual Result removeSubkey(int64_t key, const std::vector<std::string>& parts, bool withSubkeys) = 0;

  // The key's values in creation order, read at once: each one's name, type and size, and
  // its data when it holds at most `dataRoom` bytes (no data is read for the others).
  virtual Result listValues(int64_t key, size_t dataRoom, std::vector<ListedValue>& out) = 0;
  // Subkey at `index` in folded-name order; NoMoreItems past the end.
  virtual Result enumSubkey(int64_t key, uint32_t index, std::string& name) = 0;
  virtual Result valueCount(int64_t key, uint32_t& count) = 0;
};

// The machine values that members of the tpx group change themselves, kept in a hive of
// their own (the member hive) and reached through the machine keys that name them.
struct MemberValues {
  std::shared_ptr<HiveStore> store;
  // Each member value: its key's folded components and its folded name.
  std::vector<std::pair<std::vector<std::string>, std::string>> table;

  // The folded names of the member values of the key at `components` (any spelling).
  std::vector<std::string> namesAt(const std::vector<std::string>& components) const;
};

}  // namespace tpx::reg
