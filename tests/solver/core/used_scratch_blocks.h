// Idle blocks of the step's scratch store that hold another stage's bytes,
// for tests of stages that take blocks without a zero-fill.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_step_scratch.h"

namespace coretest {

// Within an open step, leaves idle blocks of every size up to `largest`
// bytes (a block serves requests down to 4/5 of its size), each filled
// with `byte`. Returns false when the store hands out no such block.
inline bool leave_used_idle_blocks(uint64_t largest, uint8_t byte) {
  std::vector<void*> used;
  for (uint64_t bytes = 8; bytes <= largest; bytes = (bytes * 9 / 8 + 7) / 8 * 8) {
    used.push_back(scratch_take(bytes, mem__Unknown));
    if (used.back() == nullptr) return false;
    std::memset(used.back(), byte, bytes);
  }
  for (void* p : used) scratch_give_block(p);
  void* again = scratch_take_unzeroed(64, mem__Unknown);
  const bool as_left = again != nullptr && static_cast<const uint8_t*>(again)[0] == byte;
  scratch_give_block(again);
  return as_left;
}

// Within an open step, fills every idle block that a request of `bytes`
// could be served by with `byte` (the first `bytes` of each), and leaves
// one more such block, also filled, idle beside them. Returns how many
// were idle before.
inline int32_t fill_idle_blocks_for(uint64_t bytes, uint8_t byte) {
  std::vector<void*> taken;
  for (;;) {
    const uint64_t reused = scratch_figures().reused;
    void* block = scratch_take_unzeroed(bytes, mem__Unknown);
    if (block == nullptr) break;
    taken.push_back(block);
    std::memset(block, byte, bytes);
    if (scratch_figures().reused == reused) break;  // a fresh block: none idle was left
  }
  for (void* block : taken) scratch_give_block(block);
  return static_cast<int32_t>(taken.size()) - 1;
}

}  // namespace coretest
