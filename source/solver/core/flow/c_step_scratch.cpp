#include "solver/core/flow/c_step_scratch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"

namespace {

struct SBlock {
  void* p;
  uint64_t bytes;  // usable size (what was asked of the heap)
  bool out;        // taken and not handed back
};

struct SStore {
  int32_t open = 0;    // steps under way: only then are blocks kept
  uint64_t epoch = 0;  // MeshEpoch of the blocks known
  std::vector<SBlock> blocks;
  uint64_t reused = 0, fresh = 0;
};
SStore Store;

void release(SBlock* b) {
  void* p = b->p;
  m_free(&p);
}

// Best fit among the idle blocks: the smallest that holds `bytes` and is
// at most a quarter larger; -1 when none.
int64_t find_idle(uint64_t bytes) {
  int64_t best = -1;
  for (size_t i = 0; i < Store.blocks.size(); ++i) {
    const SBlock& b = Store.blocks[i];
    if (b.out || b.bytes < bytes || 4 * b.bytes > 5 * bytes) continue;
    if (best < 0 || b.bytes < Store.blocks[static_cast<size_t>(best)].bytes) best = static_cast<int64_t>(i);
  }
  return best;
}

// Idle blocks go back to the heap.
void release_idle() {
  size_t kept = 0;
  for (SBlock& b : Store.blocks) {
    if (!b.out) {
      release(&b);
      continue;
    }
    Store.blocks[kept++] = b;
  }
  Store.blocks.resize(kept);
}

}  // namespace

void* scratch_take(uint64_t bytes, int32_t tag) {
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  if (Store.open == 0) return m_calloc(static_cast<uint32_t>(bytes), 1, tag);
  if (Store.epoch != MeshEpoch) {
    scratch_drop();
    Store.epoch = MeshEpoch;
  }
  const int64_t found = find_idle(bytes);
  if (found >= 0) {
    SBlock& b = Store.blocks[static_cast<size_t>(found)];
    b.out = true;
    std::memset(b.p, 0, bytes);
    ++Store.reused;
    return b.p;
  }
  // The record's place first, so that a failed push leaves no block
  // unknown; the list grows by doubling, not by one record a take.
  if (Store.blocks.size() == Store.blocks.capacity()) {
    try {
      Store.blocks.reserve(std::max<size_t>(16, 2 * Store.blocks.capacity()));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  void* p = m_calloc(static_cast<uint32_t>(bytes), 1, tag);
  if (p == nullptr) {
    // Idle blocks too large for the request may make room.
    release_idle();
    p = m_calloc(static_cast<uint32_t>(bytes), 1, tag);
    if (p == nullptr) return nullptr;
  }
  // A record of the same address is of a block that went to the heap
  // some other way: it is forgotten, so that it never stands for this one.
  std::erase_if(Store.blocks, [p](const SBlock& b) { return b.p == p; });
  Store.blocks.push_back({p, bytes, true});
  ++Store.fresh;
  return p;
}

void scratch_give_block(void* block) {
  if (block == nullptr) return;
  for (size_t i = 0; i < Store.blocks.size(); ++i) {
    SBlock& b = Store.blocks[i];
    if (b.p != block || !b.out) continue;
    if (Store.open != 0 && Store.epoch == MeshEpoch) {
      b.out = false;
      return;
    }
    release(&b);
    Store.blocks.erase(Store.blocks.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  m_free(&block);
}

void scratch_release_idle() { release_idle(); }

void scratch_open_step() { ++Store.open; }

void scratch_close_step() {
  if (Store.open > 0) --Store.open;
  release_idle();
}

void scratch_drop() {
  release_idle();
  Store.blocks.clear();
  Store.epoch = 0;
}

SStepScratchFigures scratch_figures() {
  SStepScratchFigures f{};
  for (const SBlock& b : Store.blocks) {
    ++f.blocks;
    f.bytes += b.bytes;
    if (!b.out) ++f.idle, f.idle_bytes += b.bytes;
  }
  f.reused = Store.reused;
  f.fresh = Store.fresh;
  return f;
}
