// The framework's hash map, kept for its iteration order: stored streams
// and listings visit entries in it, so it is part of what the files hold.
// 17 buckets; a text key falls into bucket h mod 17, h = 33*h + c over its
// UTF-16 code units; an int key into bucket (key >> 4) mod 17, the key
// taken as unsigned. Buckets are visited in ascending index, and within a
// bucket the most recently inserted entry comes first. The table exists
// from the first insertion to the next RemoveAll.
//
// Loading and copying keep the order of their source: a map read from a
// stream, or copied from another, visits its new entries in the source's
// order, so that store, load, store gives the same bytes.
//
// Also the stream forms of maps and lists: the count in count form, then
// the entries (map: key, value) in iteration order, or from head to tail.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/framework/archive.h"

inline constexpr uint32_t kMapBuckets = 17;

// Over the UTF-16 form of the key, as qv::to_utf16 makes it (characters
// beyond the BMP as surrogate pairs; lone surrogates and values beyond
// Unicode as U+FFFD), without building it.
inline uint32_t HashKey(const std::wstring& key) {
  uint32_t h = 0;
  for (wchar_t wc : key) {
    const auto c = static_cast<uint32_t>(wc);
    if (c >= 0xD800 && c <= 0xDFFF) {
      h = 33 * h + 0xFFFD;
    } else if (c <= 0xFFFF) {
      h = 33 * h + c;
    } else if (c <= 0x10FFFF) {
      h = 33 * h + (0xD800 + ((c - 0x10000) >> 10));
      h = 33 * h + (0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      h = 33 * h + 0xFFFD;
    }
  }
  return h;
}
inline uint32_t HashKey(int32_t key) { return static_cast<uint32_t>(key) >> 4; }

template <class Key, class Value>
class CMap {
 public:
  struct Assoc {
    Key key;
    Value value;
  };

  CMap() = default;
  CMap(const CMap& other) { *this = other; }
  // Empties this map, then copies every entry of `other` in its
  // iteration order with the value's own assignment.
  CMap& operator=(const CMap& other) {
    if (this == &other) return *this;
    RemoveAll();
    other.ForEach([&](const Key& k, const Value& v) { OrderedSlot(k) = v; });
    return *this;
  }
  CMap(CMap&&) noexcept = default;
  CMap& operator=(CMap&&) noexcept = default;

  size_t GetCount() const { return m_count; }
  // Makes room for `count` entries in the key index (the order is not
  // touched).
  void Reserve(size_t count) { m_index.reserve(count); }
  bool IsEmpty() const { return m_count == 0; }

  Value* Lookup(const Key& key) {
    Assoc* a = find(key);
    return a ? &a->value : nullptr;
  }
  const Value* Lookup(const Key& key) const { return const_cast<CMap*>(this)->Lookup(key); }

  // The entry of `key`; a new key gets a value-initialised entry at the
  // head of its bucket.
  Value& operator[](const Key& key) {
    if (Assoc* a = find(key)) return a->value;
    return insert(key, /*at_tail=*/false);
  }
  void SetAt(const Key& key, const Value& value) { (*this)[key] = value; }

  // The entry of `key` for loaders and copies: a new key goes to the tail
  // of its bucket, so that entries set in a source's iteration order come
  // out in that order again.
  Value& OrderedSlot(const Key& key) {
    if (Assoc* a = find(key)) return a->value;
    return insert(key, /*at_tail=*/true);
  }

  bool RemoveKey(const Key& key) {
    if (m_buckets.empty()) return false;
    auto& bucket = m_buckets[HashKey(key) % kMapBuckets];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
      if (it->key == key) {
        m_index.erase(key);
        bucket.erase(it);
        if (--m_count == 0) RemoveAll();
        return true;
      }
    }
    return false;
  }

  void RemoveAll() {
    m_buckets.clear();
    m_buckets.shrink_to_fit();
    m_index.clear();
    m_count = 0;
  }

  // fn(key, value) for every entry in iteration order. fn must not add or
  // remove entries.
  template <class Fn>
  void ForEach(Fn&& fn) {
    for (auto& bucket : m_buckets)
      for (Assoc& a : bucket) fn(std::as_const(a.key), a.value);
  }
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (const auto& bucket : m_buckets)
      for (const Assoc& a : bucket) fn(a.key, a.value);
  }

  // Keys in iteration order.
  std::vector<Key> Keys() const {
    std::vector<Key> keys;
    keys.reserve(m_count);
    ForEach([&](const Key& k, const Value&) { keys.push_back(k); });
    return keys;
  }

 private:
  Assoc* find(const Key& key) {
    const auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : it->second;
  }
  Value& insert(const Key& key, bool at_tail) {
    if (m_buckets.empty()) m_buckets.resize(kMapBuckets);
    auto& bucket = m_buckets[HashKey(key) % kMapBuckets];
    auto it = bucket.emplace(at_tail ? bucket.end() : bucket.begin(), Assoc{key, Value{}});
    m_index.emplace(key, &*it);
    ++m_count;
    return it->value;
  }

  std::vector<std::list<Assoc>> m_buckets;  // empty until the first insertion
  // Every entry by key, so that finding a key does not walk its bucket: a
  // map of many entries (a loaded document's records) fills in linear
  // time. The list nodes it points to never move.
  std::unordered_map<Key, Assoc*> m_index;
  size_t m_count = 0;
};

// ---- Stream forms of elements, maps and lists ----

// The fewest bytes one element can take in a stream, for the bound
// checks of loaders: a text is at least its length byte, a record at
// least its leading version.
template <class T>
constexpr uint64_t MinStoredBytes() {
  if constexpr (std::is_same_v<T, std::wstring>) return 1;
  else if constexpr (std::is_base_of_v<CObject, T>) return 4;
  else return sizeof(T);
}

template <class T>
void SerializeElement(CArchive& ar, T& element) {
  if constexpr (std::is_base_of_v<CObject, T>) element.Serialize(ar);
  else ar.Exchange(element);
}

// Loading reads each entry into new temporaries (a default-constructed
// value) and sets it under its key; the map is not emptied first.
template <class Key, class Value>
void SerializeMap(CArchive& ar, CMap<Key, Value>& map) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(map.GetCount()));
    map.ForEach([&](const Key& k, Value& v) {
      Key key = k;
      SerializeElement(ar, key);
      SerializeElement(ar, v);
    });
    return;
  }
  const uint32_t count = ar.ReadCount();
  ar.CheckCount(count, MinStoredBytes<Key>() + MinStoredBytes<Value>());
  map.Reserve(map.GetCount() + count);
  // Each value starts as a copy of one default value: records that stamp
  // the time in their constructor do so once per load.
  const Value fresh{};
  for (uint32_t i = 0; i < count; ++i) {
    Key key{};
    SerializeElement(ar, key);
    Value value = fresh;
    SerializeElement(ar, value);
    map.OrderedSlot(key) = std::move(value);
  }
}

// Loading appends at the tail; the list is not emptied first.
template <class T>
void SerializeList(CArchive& ar, std::vector<T>& list) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(list.size()));
    for (T& element : list) SerializeElement(ar, element);
    return;
  }
  const uint32_t count = ar.ReadCount();
  ar.CheckCount(count, MinStoredBytes<T>());
  for (uint32_t i = 0; i < count; ++i) {
    T element{};
    SerializeElement(ar, element);
    list.push_back(std::move(element));
  }
}
