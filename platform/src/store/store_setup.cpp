// Setting up the machine store's two files and moving member values out of a store from
// before the member hive.
#include "store/hive_store.h"
#include "tpx/platform/store/registry.h"

namespace tpx::reg {
namespace {

// Makes sure a hive's file exists with its schema (a first key below the root).
Result touch(HiveStore& store) {
  int64_t id = 0;
  std::vector<std::string> spellings;
  bool created = false;
  return store.resolve(0, {"SYSTEM"}, true, id, spellings, created);
}

// Moves the data of one member value found in the machine hive into the member hive.
Result moveOne(HiveStore& machine, HiveStore& members, const std::vector<std::string>& key, const std::string& name) {
  int64_t from = 0, to = 0;
  std::vector<std::string> spellings;
  bool created = false;
  Result r = machine.resolve(0, key, false, from, spellings, created);
  if (r == Result::FileNotFound) return Result::Success;
  if (r != Result::Success) return r;
  Value value;
  std::string spelling = name;
  // The stored spelling of the name, found by enumeration (query matches any spelling).
  std::vector<ListedValue> listed;
  if ((r = machine.listValues(from, 0, listed)) != Result::Success) return r;
  for (const auto& v : listed)
    if (foldName(v.name) == name) spelling = v.name;
  r = machine.query(from, name, value);
  if (r == Result::FileNotFound || (r == Result::Success && value.data.empty())) return Result::Success;
  if (r != Result::Success) return r;
  const std::vector<std::string> path = spellings;
  if ((r = members.resolve(0, path, true, to, spellings, created)) != Result::Success) return r;
  if ((r = members.set(to, spelling, value.type, value.data)) != Result::Success) return r;
  // The machine hive keeps the value's place in the creation order, without its data.
  return machine.set(from, spelling, value.type, {});
}

}  // namespace

Result setUpMachineStores(Registry& registry) {
  HiveStore& machine = *registry.hive(Hive::LocalMachine);
  HiveStore& members = *registry.memberValues()->store;
  for (HiveStore* store : {&machine, &members})
    if (const Result r = touch(*store); r != Result::Success) return r;
  for (const auto& [key, name] : registry.memberValues()->table)
    if (const Result r = moveOne(machine, members, key, name); r != Result::Success) return r;
  return Result::Success;
}

}  // namespace tpx::reg
