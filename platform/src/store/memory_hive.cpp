/*
 * Keeps a hive's keys and values in memory, for as long as the object lives. Each key is a node
 * found by its number in nodes_, and a parent refers to its children by folded name and number.
 * The operations that callers use take mu_ and then work through find, walk and erase, which do
 * not lock and so need the mutex already held.
 */
#include "store/memory_hive.h"

#include <algorithm>

namespace tpx::reg {
namespace {

template <typename Values>
auto findValue(Values& values, std::string_view name) {
  const std::string folded = foldName(name);
  // Both sides are folded, so "Path" and "PATH" are the same value while the stored spelling stays
  // as it was.
  return std::find_if(values.begin(), values.end(), [&](const auto& v) { return foldName(v.name) == folded; });
}

}  // namespace

MemoryHive::MemoryHive() { nodes_[0] = Node{}; }

// Null means that the key has been deleted; the operations turn that into KeyDeleted for the
// number they were given.
MemoryHive::Node* MemoryHive::find(int64_t id) {
  const auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// `from` must exist, as the node is used unchecked. Every later step exists because removeSubkey
// drops a child's link together with its node. On failure `id` is left at the last key reached.
Result MemoryHive::walk(int64_t from, const std::vector<std::string>& parts, int64_t& id) {
  id = from;
  for (const auto& part : parts) {
    const Node* node = find(id);
    const auto child = node->children.find(foldName(part));
    if (child == node->children.end()) return Result::FileNotFound;
    id = child->second;
  }
  return Result::Success;
}

// Spellings are appended, not replaced, so the caller passes an empty vector to get just this
// path. With no parts, the result is `from` itself and `created` stays false.
Result MemoryHive::resolve(int64_t from, const std::vector<std::string>& parts, bool create, int64_t& id,
                           std::vector<std::string>& spellings, bool& created) {
  MutexLock lock(mu_);
  created = false;
  if (!find(from)) return Result::KeyDeleted;
  id = from;
  for (size_t i = 0; i < parts.size(); ++i) {
    Node& node = *find(id);
    const std::string folded = foldName(parts[i]);
    const auto child = node.children.find(folded);
    if (child != node.children.end()) {
      id = child->second;
    } else if (!create) {
      return Result::FileNotFound;
    } else {
      const int64_t fresh = nextId_++;
      node.children.emplace(folded, fresh);
      nodes_[fresh].name = parts[i];
      id = fresh;
      // Below a new key everything is new as well, so the last part decides: if only "a" of a, b,
      // c exists, b leaves this false and c makes it true.
      created = i + 1 == parts.size();
    }
    spellings.push_back(find(id)->name);
  }
  return Result::Success;
}

Result MemoryHive::query(int64_t key, std::string_view name, Value& out) {
  MutexLock lock(mu_);
  Node* node = find(key);
  if (!node) return Result::KeyDeleted;
  const auto it = findValue(node->values, name);
  if (it == node->values.end()) return Result::FileNotFound;
  out = it->value;
  return Result::Success;
}

Result MemoryHive::set(int64_t key, std::string_view name, ValueType type, std::span<const uint8_t> data) {
  MutexLock lock(mu_);
  Node* node = find(key);
  if (!node) return Result::KeyDeleted;
  Value value{type, std::vector<uint8_t>(data.begin(), data.end())};
  const auto it = findValue(node->values, name);
  // Overwriting in place keeps the value's position and first spelling, which listValues shows as
  // creation order.
  if (it != node->values.end())
    it->value = std::move(value);
  else
    node->values.push_back({std::string(name), std::move(value)});
  return Result::Success;
}

Result MemoryHive::deleteValue(int64_t key, std::string_view name) {
  MutexLock lock(mu_);
  Node* node = find(key);
  if (!node) return Result::KeyDeleted;
  const auto it = findValue(node->values, name);
  if (it == node->values.end()) return Result::FileNotFound;
  node->values.erase(it);
  return Result::Success;
}

// Removes the children depth first and the node itself last, because the loop is still walking
// that node's child map. The link in the parent is left to the caller.
void MemoryHive::erase(int64_t id) {
  for (const auto& [folded, child] : find(id)->children) erase(child);
  nodes_.erase(id);
}

// `parts` must name at least one key, since its last element is split off as the target.
Result MemoryHive::removeSubkey(int64_t key, const std::vector<std::string>& parts, bool withSubkeys) {
  MutexLock lock(mu_);
  if (!find(key)) return Result::KeyDeleted;
  std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
  int64_t parent = 0, target = 0;
  Result r = walk(key, parentParts, parent);
  if (r == Result::Success) r = walk(parent, {parts.back()}, target);
  if (r != Result::Success) return r;
  // Tested before anything is unlinked, so a refusal changes nothing.
  if (!withSubkeys && !find(target)->children.empty()) return Result::AccessDenied;
  find(parent)->children.erase(foldName(parts.back()));
  erase(target);
  return Result::Success;
}

Result MemoryHive::listValues(int64_t key, size_t dataRoom, std::vector<ListedValue>& out) {
  MutexLock lock(mu_);
  const Node* node = find(key);
  if (!node) return Result::KeyDeleted;
  out.clear();
  out.reserve(node->values.size());
  for (const auto& [name, value] : node->values) {
    // With a room of 16, a 16-byte value comes with its data, and a 17-byte one with its size and
    // an empty vector.
    const bool hasData = value.data.size() <= dataRoom;
    out.push_back({name, value.type, value.data.size(), hasData, hasData ? value.data : std::vector<uint8_t>()});
  }
  return Result::Success;
}

Result MemoryHive::valueCount(int64_t key, uint32_t& count) {
  MutexLock lock(mu_);
  const Node* node = find(key);
  if (!node) return Result::KeyDeleted;
  count = static_cast<uint32_t>(node->values.size());
  return Result::Success;
}

// The index counts in folded-name order, but the name returned is the stored spelling. Deleting a
// subkey moves the later ones down by one, so a caller that deletes while enumerating must allow
// for that.
Result MemoryHive::enumSubkey(int64_t key, uint32_t index, std::string& name) {
  MutexLock lock(mu_);
  const Node* node = find(key);
  if (!node) return Result::KeyDeleted;
  if (index >= node->children.size()) return Result::NoMoreItems;
  name = find(std::next(node->children.begin(), index)->second)->name;
  return Result::Success;
}

}  // namespace tpx::reg
