// A map keyed by pointer with the application framework's hashing and walk
// order: bucket = (key >> 4) modulo the bucket count (17), buckets walked in
// order and, within a bucket, the newest entry first. The document map and
// the model-view map walk their entries in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class K, class V>
class CPtrMap {
 public:
  static constexpr std::size_t kBuckets = 17;

  V* Find(const K* key) {
    for (auto& entry : bucket(key))
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  bool Contains(const K* key) const {
    for (const auto& entry : bucket(key))
      if (entry.first == key) return true;
    return false;
  }
  // Adds the pair or replaces the value of an existing key.
  void Set(K* key, V value) {
    if (V* found = Find(key)) {
      *found = std::move(value);
      return;
    }
    if (table_.empty()) table_.resize(kBuckets);
    auto& b = table_[index(key)];
    b.insert(b.begin(), {key, std::move(value)});
    ++count_;
  }
  bool Remove(const K* key) {
    if (table_.empty()) return false;
    auto& b = table_[index(key)];
    for (auto it = b.begin(); it != b.end(); ++it)
      if (it->first == key) {
        b.erase(it);
        --count_;
        return true;
      }
    return false;
  }
  // Empties the map and frees its table.
  void RemoveAll() {
    table_.clear();
    count_ = 0;
  }
  std::size_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // Whether the table is allocated (it is freed when the map is emptied).
  bool HasTable() const { return !table_.empty(); }

  // The entries in walk order, as a snapshot.
  std::vector<std::pair<K*, V>> Entries() const {
    std::vector<std::pair<K*, V>> out;
    out.reserve(count_);
    for (const auto& b : table_)
      for (const auto& entry : b) out.push_back(entry);
    return out;
  }

 private:
  using Bucket = std::vector<std::pair<K*, V>>;
  static std::size_t index(const K* key) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) >> 4) % kBuckets);
  }
  const Bucket& bucket(const K* key) const {
    static const Bucket none;
    return table_.empty() ? none : table_[index(key)];
  }
  Bucket& bucket(const K* key) {
    static Bucket none;
    return table_.empty() ? none : table_[index(key)];
  }

  std::vector<Bucket> table_;
  std::size_t count_ = 0;
};
