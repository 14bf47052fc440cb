// CFacePointBuffer: the working store of one point sampling (face points,
// domain-face arrows). The first 100 entries live inside the buffer; later
// ones in an overflow block on the tracked allocator (tag
// mem__c_arrays__arr) that grows by the large step of the index arrays.
#pragma once

#include <cstdint>

// One sampled point: its position and the direction of its symbol.
struct SFacePointEntry {
  float position[3];
  float direction[3];
};
static_assert(sizeof(SFacePointEntry) == 24, "a point entry is 24 bytes");

class CFacePointBuffer {
 public:
  static constexpr int32_t kInlineEntries = 100;

  // Count 0, every inline entry zeroed, no overflow block.
  CFacePointBuffer();
  CFacePointBuffer(const CFacePointBuffer&) = delete;
  CFacePointBuffer& operator=(const CFacePointBuffer&) = delete;
  ~CFacePointBuffer();

  // A new entry at the end, or null when the overflow block could not grow:
  // then every entry is forgotten (count 0, no block) and the point dropped.
  SFacePointEntry* Append();
  // Entry k counted from 0 (0 <= k < count).
  SFacePointEntry& At(int32_t k);
  const SFacePointEntry& At(int32_t k) const;
  int32_t GetCount() const { return m_count; }
  // Forgets the entries; the overflow block stays for the next pass.
  void Empty() { m_count = 0; }
  // Frees the overflow block (count and capacity 0).
  void FreeOverflow();
  int32_t GetOverflowCapacity() const { return m_capacity; }

 private:
  int32_t m_count = 0;
  SFacePointEntry m_inline[kInlineEntries];
  SFacePointEntry* m_overflow = nullptr;
  int32_t m_capacity = 0;  // entries the overflow block holds
};
