// The test program's operator new and delete; see alloc_faults.h. Kept in
// a unit of its own so that no inlined container code meets the
// replacements.
#include "post/alloc_faults.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long t_countdown = -1;  // allocations left before the failure; -1 disarmed
thread_local bool t_hit = false;

// True when this allocation is the one to fail.
bool fails_now() {
  if (t_countdown < 0) return false;
  if (t_countdown-- > 0) return false;
  t_hit = true;
  return true;
}

void* allocate(std::size_t size) { return fails_now() ? nullptr : std::malloc(size ? size : 1); }

}  // namespace

namespace allocfault {

void FailAfter(long skip) {
  t_countdown = skip < 0 ? -1 : skip;
  t_hit = false;
}

bool Hit() { return t_hit; }

Pause::Pause() : saved_(t_countdown) { t_countdown = -1; }
Pause::~Pause() { t_countdown = saved_; }

}  // namespace allocfault

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
