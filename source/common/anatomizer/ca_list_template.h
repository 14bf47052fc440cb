// The growable arrays of the anatomizer. Element records refer to each
// other by index, never by address, because the arrays move when they grow.
//
// ca_vec<T> is a std::vector whose blocks come from the tracked allocator
// under the anatomizer's list tag. ca_list<T> keeps its records alive across
// resets: a reset sets the count to 0 and keeps each record's own sub-arrays,
// so a topology build allocates little after its first bricks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

template <class T>
struct ca_allocator {
  using value_type = T;
  ca_allocator() = default;
  template <class U>
  ca_allocator(const ca_allocator<U>&) {}
  T* allocate(std::size_t n) {
    void* p = m_malloc(static_cast<uint32_t>(n * sizeof(T)), mem__ca_list_template__m_p_DataName);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { m_free(&p); }
  template <class U>
  bool operator==(const ca_allocator<U>&) const { return true; }
};

template <class T>
using ca_vec = std::vector<T, ca_allocator<T>>;

// Index lists: append, linear search and removal keep the order.
inline bool ca_contains(const ca_vec<int32_t>& list, int32_t value) {
  for (int32_t v : list)
    if (v == value) return true;
  return false;
}

// Records with a reset() that keeps their storage.
template <class T>
struct ca_list {
  ca_vec<T> items;
  int32_t count = 0;

  T& operator[](int32_t i) { return items[static_cast<std::size_t>(i)]; }
  const T& operator[](int32_t i) const { return items[static_cast<std::size_t>(i)]; }
  T& back() { return items[static_cast<std::size_t>(count - 1)]; }
  // A new record at the end, reset; its index is count - 1.
  T& append() {
    if (static_cast<std::size_t>(count) == items.size()) items.emplace_back();
    T& r = items[static_cast<std::size_t>(count++)];
    r.reset();
    return r;
  }
  void reset() { count = 0; }
  void release() {
    ca_vec<T>().swap(items);
    count = 0;
  }
};
