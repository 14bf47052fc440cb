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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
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
  CMap(CMap&& other) noexcept { swap(other); }
  CMap& operator=(CMap&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      swap(other);
    }
    return *this;
  }
  ~CMap() { RemoveAll(); }

  size_t GetCount() const { return m_count; }
  // Makes room for `count` entries in the key index (the order is not
  // touched).
  void Reserve(size_t count) {
    if (count > m_index.size()) rehash(count);
  }
  bool IsEmpty() const { return m_count == 0; }

  Value* Lookup(const Key& key) {
    Node* n = find(key, KeyHash(key));
    return n ? &n->assoc.value : nullptr;
  }
  const Value* Lookup(const Key& key) const { return const_cast<CMap*>(this)->Lookup(key); }

  // The entry of `key`; a new key gets a value-initialised entry at the
  // head of its bucket.
  Value& operator[](const Key& key) {
    const size_t h = KeyHash(key);
    if (Node* n = find(key, h)) return n->assoc.value;
    return insert(h, /*at_tail=*/false, key, Value{})->assoc.value;
  }
  void SetAt(const Key& key, const Value& value) { (*this)[key] = value; }

  // The entry of `key` for loaders and copies: a new key goes to the tail
  // of its bucket, so that entries set in a source's iteration order come
  // out in that order again.
  Value& OrderedSlot(const Key& key) {
    const size_t h = KeyHash(key);
    if (Node* n = find(key, h)) return n->assoc.value;
    return insert(h, /*at_tail=*/true, key, Value{})->assoc.value;
  }
  Value& OrderedSlot(Key&& key) {
    const size_t h = KeyHash(key);
    if (Node* n = find(key, h)) return n->assoc.value;
    return insert(h, /*at_tail=*/true, std::move(key), Value{})->assoc.value;
  }
  // The same, taking over the key and the value: a new key's entry is made
  // from them, an existing entry gets the value assigned.
  Value& OrderedSet(Key&& key, Value&& value) {
    const size_t h = KeyHash(key);
    if (Node* n = find(key, h)) return n->assoc.value = std::move(value);
    return insert(h, /*at_tail=*/true, std::move(key), std::move(value))->assoc.value;
  }

  bool RemoveKey(const Key& key) {
    const size_t h = KeyHash(key);
    Node* n = find(key, h);
    if (!n) return false;
    unlink_index(n);
    Bucket& b = m_buckets[HashKey(key) % kMapBuckets];
    (n->prev ? n->prev->next : b.head) = n->next;
    (n->next ? n->next->prev : b.tail) = n->prev;
    release(n);
    if (--m_count == 0) RemoveAll();
    return true;
  }

  void RemoveAll() {
    for (Bucket& b : m_buckets) {
      for (Node* n = b.head; n;) {
        Node* next = n->next;
        n->~Node();
        n = next;
      }
      b = Bucket{};
    }
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_index.clear();
    m_index.shrink_to_fit();
    m_free = nullptr;
    m_block_next = nullptr;
    m_block_left = 0;
    m_count = 0;
  }

  // fn(key, value) for every entry in iteration order. fn must not add or
  // remove entries.
  template <class Fn>
  void ForEach(Fn&& fn) {
    for (Bucket& b : m_buckets)
      for (Node* n = b.head; n; n = n->next) fn(std::as_const(n->assoc.key), n->assoc.value);
  }
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (const Bucket& b : m_buckets)
      for (const Node* n = b.head; n; n = n->next) fn(n->assoc.key, std::as_const(n->assoc.value));
  }

  // Keys in iteration order.
  std::vector<Key> Keys() const {
    std::vector<Key> keys;
    keys.reserve(m_count);
    ForEach([&](const Key& k, const Value&) { keys.push_back(k); });
    return keys;
  }

 private:
  // An entry: its place in its bucket's list (the iteration order) and in
  // its chain of the key index.
  struct Node {
    Assoc assoc;
    Node* prev = nullptr;
    Node* next = nullptr;
    Node* chain = nullptr;
    size_t hash = 0;
  };
  // Raw room for one node; the free ones hold the next free room.
  union Room {
    Room() {}
    ~Room() {}
    Node node;
    Room* next_free;
  };
  struct Bucket {
    Node* head = nullptr;
    Node* tail = nullptr;
  };
  // Nodes come in blocks, the first of 10, each next one twice the size
  // of the one before up to kMaxBlock, so that a map of many entries asks
  // the allocator once per block rather than once per entry.
  static constexpr size_t kFirstBlock = 10;
  static constexpr size_t kMaxBlock = 1024;
  static constexpr unsigned kHashBits = 8 * sizeof(size_t);

  static size_t KeyHash(const Key& key) {
    // Spread the bits: the index takes the top ones.
    return static_cast<size_t>(std::hash<Key>{}(key) * 0x9E3779B97F4A7C15ull);
  }
  size_t slot_of(size_t hash) const { return hash >> m_shift; }

  Node* find(const Key& key, size_t hash) const {
    if (m_index.empty()) return nullptr;
    for (Node* n = m_index[slot_of(hash)]; n; n = n->chain)
      if (n->hash == hash && n->assoc.key == key) return n;
    return nullptr;
  }
  template <class K, class V>
  Node* insert(size_t hash, bool at_tail, K&& key, V&& value) {
    if (m_count + 1 > m_index.size()) rehash(m_count + 1);
    Room* room = take_room();
    Node* n;
    try {
      n = new (&room->node) Node{Assoc{std::forward<K>(key), std::forward<V>(value)}};
    } catch (...) {
      room->next_free = m_free;
      m_free = room;
      throw;
    }
    n->hash = hash;
    Node*& head = m_index[slot_of(hash)];
    n->chain = head;
    head = n;
    Bucket& b = m_buckets[HashKey(n->assoc.key) % kMapBuckets];
    if (at_tail) {
      n->prev = b.tail;
      (b.tail ? b.tail->next : b.head) = n;
      b.tail = n;
    } else {
      n->next = b.head;
      (b.head ? b.head->prev : b.tail) = n;
      b.head = n;
    }
    ++m_count;
    return n;
  }
  Room* take_room() {
    if (m_free) {
      Room* room = m_free;
      m_free = room->next_free;
      return room;
    }
    if (m_block_left == 0) {
      const size_t size = m_blocks.empty() ? kFirstBlock : std::min(kMaxBlock, 2 * m_last_block);
      m_blocks.push_back(std::make_unique<Room[]>(size));
      m_block_next = m_blocks.back().get();
      m_block_left = size;
      m_last_block = size;
    }
    --m_block_left;
    return m_block_next++;
  }
  void release(Node* n) {
    n->~Node();
    Room* room = reinterpret_cast<Room*>(n);
    room->next_free = m_free;
    m_free = room;
  }
  void unlink_index(Node* n) {
    Node** at = &m_index[slot_of(n->hash)];
    while (*at != n) at = &(*at)->chain;
    *at = n->chain;
  }
  // Makes the index a power of two of chains no fewer than `count`.
  void rehash(size_t count) {
    unsigned bits = 4;
    while ((size_t{1} << bits) < count) ++bits;
    std::vector<Node*> index(size_t{1} << bits, nullptr);
    m_shift = kHashBits - bits;
    for (Node* chainHead : m_index)
      for (Node* n = chainHead; n;) {
        Node* next = n->chain;
        Node*& head = index[slot_of(n->hash)];
        n->chain = head;
        head = n;
        n = next;
      }
    m_index.swap(index);
  }
  void swap(CMap& other) noexcept {
    std::swap(m_buckets, other.m_buckets);
    m_index.swap(other.m_index);
    m_blocks.swap(other.m_blocks);
    std::swap(m_shift, other.m_shift);
    std::swap(m_free, other.m_free);
    std::swap(m_block_next, other.m_block_next);
    std::swap(m_block_left, other.m_block_left);
    std::swap(m_last_block, other.m_last_block);
    std::swap(m_count, other.m_count);
  }

  std::array<Bucket, kMapBuckets> m_buckets{};
  // Every entry by key, in chains by the top bits of its hash, so that
  // finding a key does not walk its bucket: a map of many entries (a
  // loaded document's records) fills in linear time. Nodes never move.
  std::vector<Node*> m_index;
  unsigned m_shift = kHashBits;
  std::vector<std::unique_ptr<Room[]>> m_blocks;
  Room* m_free = nullptr;  // rooms of removed entries
  Room* m_block_next = nullptr;
  size_t m_block_left = 0;
  size_t m_last_block = 0;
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
      if constexpr (std::is_base_of_v<CObject, Key>) {
        Key key = k;
        SerializeElement(ar, key);
      } else {
        ar << k;
      }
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
    map.OrderedSet(std::move(key), std::move(value));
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
