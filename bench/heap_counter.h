// Counts every allocation of a benchmark program: malloc, calloc, realloc
// and free are wrapped, and the live bytes of the heap with their peak
// since the last mark are kept. Include it in one source file of the
// program only (it defines the C heap's entry points).
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>

namespace heapcount {

inline std::atomic<long> g_live{0};
inline std::atomic<long> g_peak{0};
inline std::atomic<long> g_calls{0};  // allocations made (malloc, calloc, realloc)

inline void count_in(void* p) {
  if (p == nullptr) return;
  ++g_calls;
  const long now = g_live += static_cast<long>(malloc_usable_size(p));
  long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
inline void count_out(void* p) {
  if (p != nullptr) g_live -= static_cast<long>(malloc_usable_size(p));
}
// The peak starts again from the live bytes of now.
inline void mark_peak() { g_peak.store(g_live.load()); }

}  // namespace heapcount

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  heapcount::count_in(p);
  return p;
}
extern "C" void* calloc(size_t n, size_t s) {
  void* p = __libc_calloc(n, s);
  heapcount::count_in(p);
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  heapcount::count_out(old);
  void* p = __libc_realloc(old, n);
  heapcount::count_in(p != nullptr ? p : (n != 0 ? old : nullptr));
  return p;
}
extern "C" void free(void* p) {
  heapcount::count_out(p);
  __libc_free(p);
}
