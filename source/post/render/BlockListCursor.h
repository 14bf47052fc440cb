// Reading the results library's blocked element lists (block_list of
// section_records.h) the way their writers expect: from the last element
// of the last block back to the first element of block 0, without moving
// the list's own walk fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/section_records.h"

// Walks a blocked list from the last element of its last block back to
// the first element of block 0. Block k holds block_ends[k] minus
// block_ends[k - 1] elements; the last block holds the total minus
// block_ends[last - 1].
class CBackCursor {
 public:
  CBackCursor(const block_list& list, size_t width) : m_list(list), m_width(width) {
    if (Empty(list)) return;
    m_block = list.last_block;
    m_index = BlockSize(m_block);
  }

  static bool Empty(const block_list& list) {
    return list.last_block < 0 || list.count <= 0 || list.block_ends == nullptr || list.blocks == nullptr;
  }

  // The element before the cursor, which moves onto it; null at the end.
  const void* Previous() {
    while (m_block >= 0 && m_index <= 0) {
      if (--m_block >= 0) m_index = BlockSize(m_block);
    }
    if (m_block < 0 || m_list.blocks[m_block] == nullptr) return nullptr;
    --m_index;
    return static_cast<const char*>(m_list.blocks[m_block]) + m_width * static_cast<size_t>(m_index);
  }

 private:
  int32_t BlockSize(int32_t k) const {
    const int32_t start = k == 0 ? 0 : m_list.block_ends[k - 1];
    const int32_t end = k == m_list.last_block ? m_list.count : m_list.block_ends[k];
    return end > start ? end - start : 0;
  }

  const block_list& m_list;
  size_t m_width;
  int32_t m_block = -1;
  int32_t m_index = 0;
};
