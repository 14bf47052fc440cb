// Shared array handles and the growable array of the geometry tools.
//
// CRefArray<T> is a handle on a buffer of the tracked allocator whose
// reference counter sits inside the buffer, just after the last element
// (count * sizeof(T) + 4 bytes are allocated; a new buffer has counter 1).
// Records built from such handles (grids, hash planes, hash tables, body
// records) are released member by member. A handle with owner 0 is empty or
// borrowed and never changes or frees its buffer.
//
// c_array<T, Step> is the growable array of the c_arrays module: it grows to
// n + max(Step, n / 64) elements when n no longer fits.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "common/runtime/m_alloc.h"

template <class T>
struct CRefArray {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8 ||
                    std::is_class_v<T>,
                "shared arrays hold 1, 2, 4 or 8 byte elements or records");

  T* data;        // the buffer; null when the handle is empty
  int32_t count;  // number of elements
  uint8_t owner;  // 1 when this handle holds one reference to the buffer
  int32_t tag;    // allocation tag of the buffer

  CRefArray() { Init(); }
  // The records that hold handles release them member by member; a handle
  // that goes out of scope still holding its reference drops it. Copying a
  // handle would hide a second owner (Share makes one explicitly).
  CRefArray(const CRefArray&) = delete;
  CRefArray& operator=(const CRefArray&) = delete;
  ~CRefArray() { Release(); }

  void Init() {
    data = nullptr;
    count = 0;
    owner = 0;
    tag = 0;
  }

  // The reference counter after the last element; the buffer must exist.
  // With 1- and 2-byte elements it is not 4-byte aligned, so it is read and
  // written byte-wise.
  int32_t Counter() const {
    int32_t value = 0;
    std::memcpy(&value, CounterBytes(), sizeof(value));
    return value;
  }
  void SetCounter(int32_t value) { std::memcpy(CounterBytes(), &value, sizeof(value)); }

  // Releases the current buffer, then allocates `n` elements (not
  // initialised) with counter 1. n = 0 gives an empty handle and true;
  // false leaves the handle empty (the allocator logs the failure).
  bool Alloc(int32_t n, int32_t allocTag) {
    Release();
    if (n == 0) return true;
    if (n < 0) return false;
    const uint64_t bytes = uint64_t(n) * sizeof(T) + sizeof(int32_t);
    if (bytes > std::numeric_limits<uint32_t>::max()) return false;
    void* block = m_malloc(static_cast<uint32_t>(bytes), allocTag);
    if (block == nullptr) return false;
    data = static_cast<T*>(block);
    count = n;
    owner = 1;
    tag = allocTag;
    SetCounter(1);
    return true;
  }

  void Zero() {
    if (data != nullptr && count != 0) std::memset(static_cast<void*>(data), 0, size_t(count) * sizeof(T));
  }

  // Drops this handle's reference: frees the buffer when it was the last
  // one, and empties the handle either way. Borrowed and empty handles are
  // left alone.
  void Release() {
    if (data == nullptr || owner != 1 || count == 0) return;
    const int32_t counter = Counter();
    if (counter == 0) return;
    SetCounter(counter - 1);
    if (counter == 1) m_free(&data);
    Init();
  }

  // The form used by the solver's numerical code; same effect.
  void Free() { Release(); }

  // Makes this handle a second owner of `other`'s buffer.
  void Share(const CRefArray& other) {
    if (&other == this) return;
    Release();
    if (other.data == nullptr || other.count == 0) return;
    data = other.data;
    count = other.count;
    owner = 1;
    tag = other.tag;
    SetCounter(Counter() + 1);
  }

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }

 private:
  char* CounterBytes() const { return reinterpret_cast<char*>(data) + size_t(count) * sizeof(T); }
};

template <class T, int32_t Step>
struct c_array {
  int32_t count = 0;     // elements in use
  T* data = nullptr;     // element buffer, tag mem__c_arrays__arr
  int32_t capacity = 0;  // elements allocated

  c_array() = default;
  c_array(const c_array&) = delete;
  c_array& operator=(const c_array&) = delete;
  ~c_array() { Free(); }

  // Grows the buffer so that n elements fit; false (count and capacity 0)
  // when the allocation fails.
  bool Reserve(int32_t n) {
    if (n < 0) return false;
    if (capacity >= n) return true;
    const int64_t grown = int64_t(n) + (Step > n / 64 ? Step : n / 64);
    const uint64_t bytes = uint64_t(grown) * sizeof(T);
    void* block = bytes <= std::numeric_limits<uint32_t>::max()
                      ? m_realloc(data, static_cast<uint32_t>(bytes), mem__c_arrays__arr)
                      : nullptr;
    if (block == nullptr) {
      Free();
      return false;
    }
    data = static_cast<T*>(block);
    capacity = static_cast<int32_t>(grown);
    return true;
  }

  bool SetSize(int32_t n) {
    if (!Reserve(n)) return false;
    count = n;
    return true;
  }

  void Free() {
    m_free(&data);
    count = 0;
    capacity = 0;
  }

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
};

namespace c_arrays {

// A sparse array over n indices whose elements, made zero-filled on first
// use, live in pages and never move: the first page holds 100 elements,
// each later one max(100, capacity / 64) more. Get of an index outside
// 0 .. n-1 gives null and leaves the array as it is; a failed allocation
// empties the whole array and gives null.
template <class E>
class CPagedArray {
 public:
  CPagedArray() = default;
  CPagedArray(const CPagedArray&) = delete;
  CPagedArray& operator=(const CPagedArray&) = delete;
  ~CPagedArray() { Free(); }

  bool Init(int32_t size) {
    Free();
    if (size < 0) return false;
    index = static_cast<E**>(m_calloc(uint32_t(size) + 1, sizeof(E*), mem__c_arrays__arr));
    pages = static_cast<E**>(m_calloc(kPageSlots, sizeof(E*), mem__c_arrays__base));
    if (index == nullptr || pages == nullptr || !AddPage(kFirstPage)) {
      Free();
      return false;
    }
    n = size;
    pageSlots = kPageSlots;
    capacity = kFirstPage;
    return true;
  }

  E* Get(int32_t i) {
    if (i < 0 || i >= n || index == nullptr) return nullptr;
    if (index[i] != nullptr) return index[i];
    index[i] = &pages[page][pos];
    ++pos;
    ++count;
    if (count == capacity && !Grow()) {
      Free();
      return nullptr;
    }
    return index[i];
  }

  // Exchanges the whole contents of two arrays.
  void Swap(CPagedArray& other) {
    std::swap(index, other.index);
    std::swap(pages, other.pages);
    std::swap(pageSlots, other.pageSlots);
    std::swap(n, other.n);
    std::swap(page, other.page);
    std::swap(pos, other.pos);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
  }

  // The element of index i when it exists, else null.
  E* Find(int32_t i) const { return (i < 0 || i >= n || index == nullptr) ? nullptr : index[i]; }

  void Free() {
    for (int32_t p = 0; pages != nullptr && p <= page; ++p) m_free(&pages[p]);
    m_free(&pages);
    m_free(&index);
    n = 0;
    page = pos = -1;
    count = capacity = pageSlots = 0;
  }

  E** index = nullptr;  // element of each index, or null
  E** pages = nullptr;
  int32_t pageSlots = 0;
  int32_t n = 0;
  int32_t page = -1;
  int32_t pos = -1;
  int32_t count = 0;
  int32_t capacity = 0;

 private:
  static constexpr int32_t kPageSlots = 100;
  static constexpr int32_t kFirstPage = 100;

  bool AddPage(int32_t elements) {
    E* block = static_cast<E*>(m_calloc(uint32_t(elements), sizeof(E), mem__c_arrays__base));
    if (block == nullptr) return false;
    pages[++page] = block;
    pos = 0;
    return true;
  }

  bool Grow() {
    if ((page + 1) % kPageSlots == 0) {
      const int32_t slots = pageSlots + kPageSlots;
      void* grown = m_realloc(pages, uint32_t(slots) * sizeof(E*), mem__c_arrays__base);
      if (grown == nullptr) return false;
      pages = static_cast<E**>(grown);
      std::memset(pages + pageSlots, 0, size_t(kPageSlots) * sizeof(E*));
      pageSlots = slots;
    }
    const int32_t more = capacity / 64 > 100 ? capacity / 64 : 100;
    capacity += more;
    return AddPage(capacity - count);
  }
};

}  // namespace c_arrays

// ---- neighbour collection over a row connectivity ----
//
// The post-processing data keep a two-level connectivity: each row (a cell)
// lists elements, each element lists entries (cells again) in ascending
// order. CollectRowNeighbours gathers the distinct entries reachable from one
// row, the row itself excluded. It runs once per marked item, so it never
// clears a buffer per call: an 8-bit generation number tells this call's
// stamps from older ones, and the stamp buffer is cleared only when it grows
// or when the generation wraps.

// One row: bits 26 to 31 of `word` hold the number of elements (at most 63);
// the low bits are not used here.
struct SConnectivityRow {
  uint32_t word;
  const int32_t* elements;  // element indexes, `word >> 26` of them
};

inline constexpr int32_t kRowElementShift = 26;

struct RowConnectivity {
  int32_t kind = 0;                          // 1, 2 and 5 are collected
  const SConnectivityRow* rows = nullptr;
  const uint8_t* entryCounts = nullptr;      // per element, at most 255
  const int32_t* const* entryLists = nullptr;  // per element, ascending
  // The result list (owned, tag mem__c_arrays__arr).
  int32_t resultCount = 0;
  int32_t* result = nullptr;
  int32_t resultCapacity = 0;
  // The stamp buffer (owned, same tag) and its generation.
  uint32_t stampLength = 0;
  uint8_t* stamp = nullptr;
  uint32_t stampCapacity = 0;
  uint8_t generation = 0;
};

// Returns the number of entries collected and points *list at the
// connectivity's result list, valid until the next call on it. Returns 0 with
// a null list for a null connectivity, an unsupported kind, a row without
// elements or elements without entries, and when a buffer cannot grow (the
// allocator reports the failure; no partial set is handed out).
int32_t CollectRowNeighbours(RowConnectivity* connectivity, int32_t row, const int32_t** list);

// Releases the two work buffers of a connectivity.
void FreeRowNeighbourBuffers(RowConnectivity* connectivity);
