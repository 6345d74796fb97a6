// A hive that lives in memory only, for unit tests and fuzzers: the same semantics as a
// store file, nothing on disk, gone with the object. Safe for several threads.
#pragma once

#include <map>
#include <mutex>

#include "store/hive_store.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::reg {

class MemoryHive final : public HiveStore {
 public:
  MemoryHive();

  Result checkWritable() const override { return Result::Success; }
  // Nothing outside this process can reach it.
  bool rootOnly(std::string*) const override { return true; }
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
  struct NamedValue {
    std::string name;  // first spelling
    Value value;
  };
  struct Node {
    std::string name;                         // first spelling
    std::map<std::string, int64_t> children;  // folded name -> id, in folded-name order
    std::vector<NamedValue> values;           // creation order
  };

  Node* find(int64_t id) TPX_REQUIRES(mu_);
  Result walk(int64_t from, const std::vector<std::string>& parts, int64_t& id) TPX_REQUIRES(mu_);
  void erase(int64_t id) TPX_REQUIRES(mu_);

  Mutex mu_;
  std::map<int64_t, Node> nodes_ TPX_GUARDED_BY(mu_);
  int64_t nextId_ TPX_GUARDED_BY(mu_) = 1;
};

}  // namespace tpx::reg
