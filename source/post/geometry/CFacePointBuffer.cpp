/*
 * Keeps sampled points in the inline array first and then in a growable overflow block, with
 * Append doing the growth and At hiding the split.
 */
#include "post/geometry/CFacePointBuffer.h"

#include <cstring>

#include "common/runtime/m_alloc.h"
#include "post/geometry/c_arrays.h"

CFacePointBuffer::CFacePointBuffer() { std::memset(m_inline, 0, sizeof m_inline); }

CFacePointBuffer::~CFacePointBuffer() { FreeOverflow(); }

void CFacePointBuffer::FreeOverflow() {
  qvpost::FreeValues(reinterpret_cast<void**>(&m_overflow));
  m_capacity = 0;
  m_count = 0;
}

SFacePointEntry* CFacePointBuffer::Append() {
  const int32_t n = m_count + 1;
  // Zero or negative while the inline array has room; entry 101 gives 1 and asks for the first
  // block.
  const int32_t beyond = n - kInlineEntries;
  if (beyond > m_capacity) {
    // The large step of the index arrays: room for 100 more, or a 64th.
    const int32_t room = qvpost::GrownCapacity(beyond, true);
    // A room below the need means the capacity calculation overflowed, so it is treated like
    // failed memory.
    if (room < beyond ||
        !qvpost::ReallocValues(reinterpret_cast<void**>(&m_overflow), room, sizeof(SFacePointEntry))) {
      FreeOverflow();
      return nullptr;
    }
    m_capacity = room;
  }
  m_count = n;
  return &At(n - 1);
}

SFacePointEntry& CFacePointBuffer::At(int32_t k) {
  return k < kInlineEntries ? m_inline[k] : m_overflow[k - kInlineEntries];
}

const SFacePointEntry& CFacePointBuffer::At(int32_t k) const {
  return k < kInlineEntries ? m_inline[k] : m_overflow[k - kInlineEntries];
}
