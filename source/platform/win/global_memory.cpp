// Global memory blocks; see global_memory.h. Each block carries its size in
// front of the caller's bytes.
#include "platform/win/global_memory.h"

#include <cstdlib>
#include <cstring>

namespace {

struct SBlockHead {
  size_t bytes;
  size_t pad;  // keeps the caller's bytes 16-byte aligned
};

SBlockHead* head_of(HGLOBAL memory) { return static_cast<SBlockHead*>(memory) - 1; }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > static_cast<size_t>(1) << 40) return nullptr;
  auto* head = static_cast<SBlockHead*>(std::malloc(sizeof(SBlockHead) + bytes));
  if (head == nullptr) return nullptr;
  head->bytes = bytes;
  head->pad = 0;
  if ((flags & GMEM_ZEROINIT) != 0) std::memset(head + 1, 0, bytes);
  return head + 1;
}

void* GlobalLock(HGLOBAL memory) { return memory; }
BOOL GlobalUnlock(HGLOBAL memory) { return memory != nullptr ? TRUE : FALSE; }
size_t GlobalSize(HGLOBAL memory) { return memory != nullptr ? head_of(memory)->bytes : 0; }

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory != nullptr) std::free(head_of(memory));
  return nullptr;
}
