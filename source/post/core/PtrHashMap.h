// A small hash map keyed by a pointer or a 32-bit value, with the
// framework's bucket choice and iteration order: 17 buckets, a key k goes
// into bucket (k >> 4) mod 17, buckets are walked from the first, and in a
// bucket the newest entry comes first. Lookups that return "the first match
// in the map's order" depend on that order, so it is kept here.
//
// The bucket table exists only while the map holds an entry: removing the
// last entry frees it (has_table() tells).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::post {

template <class Key, class Value>
class PtrHashMap {
 public:
  static constexpr std::size_t kBuckets = 17;
  using Entry = std::pair<Key, Value>;

  bool has_table() const { return !buckets_.empty(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  Value* find(Key key) {
    if (!has_table()) return nullptr;
    for (Entry& entry : buckets_[bucket_of(key)])
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  const Value* find(Key key) const { return const_cast<PtrHashMap*>(this)->find(key); }
  bool contains(Key key) const { return find(key) != nullptr; }

  // Adds the pair, or replaces the value of a key already present.
  void set(Key key, Value value) {
    if (Value* old = find(key)) {
      *old = std::move(value);
      return;
    }
    if (!has_table()) buckets_.resize(kBuckets);
    auto& bucket = buckets_[bucket_of(key)];
    bucket.insert(bucket.begin(), Entry{key, std::move(value)});
    ++count_;
  }

  // True when the key was there. The table goes with the last entry.
  bool remove(Key key) {
    if (!has_table()) return false;
    auto& bucket = buckets_[bucket_of(key)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
      if (it->first != key) continue;
      bucket.erase(it);
      if (--count_ == 0) clear();
      return true;
    }
    return false;
  }

  void clear() {
    std::vector<std::vector<Entry>>().swap(buckets_);
    count_ = 0;
  }

  // The entries in iteration order, copied, so that the caller may change
  // the map while it walks them.
  std::vector<Entry> entries() const {
    std::vector<Entry> out;
    out.reserve(count_);
    for (const auto& bucket : buckets_)
      for (const Entry& entry : bucket) out.push_back(entry);
    return out;
  }

  // Whether some value satisfies `test`, in iteration order, without a
  // copy; the map must not change meanwhile.
  template <class Test>
  bool any_value(Test test) const {
    for (const auto& bucket : buckets_)
      for (const Entry& entry : bucket)
        if (test(entry.second)) return true;
    return false;
  }

  static std::size_t bucket_of(Key key) {
    return static_cast<std::size_t>((to_integer(key) >> 4) % kBuckets);
  }

 private:
  static std::uintptr_t to_integer(Key key) {
    if constexpr (std::is_pointer_v<Key>)
      return reinterpret_cast<std::uintptr_t>(key);
    else
      return static_cast<std::uintptr_t>(key);
  }

  std::vector<std::vector<Entry>> buckets_;
  std::size_t count_ = 0;
};

}  // namespace qv::post
