#include "solver/core/flow/c_step_scratch.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/huge_blocks.h"
#include "common/runtime/m_alloc.h"

namespace {

struct SBlock {
  void* p;
  uint64_t bytes;  // usable size (what was asked of the heap)
  uint64_t since;  // the store's clock when it was handed back (idle blocks)
  bool out;        // taken and not handed back
};

// Idle blocks smaller than this never give way to make room (a failed
// request, a release or kIdleSteps idle steps empty them).
constexpr uint64_t kKeepBelow = 16384;
// Such blocks that lie idle through this many steps in a row go back at
// the end of the last.
constexpr int kIdleSteps = 3;

struct SStore {
  int32_t open = 0;    // steps under way: only then are blocks taken from the idle ones
  uint64_t epoch = 0;  // MeshEpoch of the blocks known
  uint64_t clock = 0;  // counts hand-backs, for the age of idle blocks
  // The clock when each of the last kIdleSteps steps began (a ring), and
  // the steps begun.
  uint64_t step_clocks[kIdleSteps] = {};
  uint64_t steps = 0;
  std::vector<SBlock> blocks;
  uint64_t reused = 0, fresh = 0;
  bool own_request = false;  // the store itself is asking the heap
  // The most the heap has held while a request of the step thread was
  // served (with as many idle blocks gone as it took to stay under it).
  uint64_t ceiling = 0;
  // With a gauge that moves only with the requests the store sees: at least
  // the heap's bytes in use, as last read plus what was asked of the heap
  // since (0 when unknown: the gauge is read at the next request).
  uint64_t heap_bound = 0;
};
SStore Store;

// Only the thread that runs the steps keeps and makes room in the store.
thread_local bool StepThread = false;

// Requests below this many bytes leave the idle blocks alone: they are the
// small vectors of the stages, whose sum stays small beside the blocks.
constexpr uint32_t kRoomFrom = 4096;
// The least request that the C heap may serve by a mapping of its own.
constexpr uint64_t kMappedFrom = 128 * 1024;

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

// Idle blocks go back to the heap until at least `bytes` have gone or
// none is left that may go, the largest first: the fewest blocks for the
// bytes, so that the fewest are asked of the heap again by the later
// stages and steps that would take them. Blocks under kKeepBelow stay:
// they are the many small arrays of the coarse levels and the solves,
// few bytes in all, and a stage at the heap's most would otherwise give
// them all back, to be asked for again one by one in the next step.
// But where an idle block holds the whole `request` that the room is made
// for, the smallest such block goes alone: the heap serves the request
// from its place, where a larger block's place left free would stay a
// hole beside the new block and the heap's pages grow past what it holds.
// Returns the bytes that went.
uint64_t make_room(uint64_t bytes, uint64_t request) {
  int64_t holder = -1;
  for (size_t i = 0; i < Store.blocks.size(); ++i) {
    const SBlock& b = Store.blocks[i];
    if (b.out || b.bytes < kKeepBelow || b.bytes < request) continue;
    if (holder < 0 || b.bytes < Store.blocks[static_cast<size_t>(holder)].bytes) holder = static_cast<int64_t>(i);
  }
  if (holder >= 0) {
    SBlock& b = Store.blocks[static_cast<size_t>(holder)];
    const uint64_t freed = b.bytes;
    release(&b);
    Store.blocks.erase(Store.blocks.begin() + holder);
    return freed;
  }
  uint64_t freed = 0;
  while (freed < bytes) {
    int64_t pick = -1;
    for (size_t i = 0; i < Store.blocks.size(); ++i) {
      const SBlock& b = Store.blocks[i];
      if (b.out || b.bytes < kKeepBelow) continue;
      if (pick < 0 || b.bytes > Store.blocks[static_cast<size_t>(pick)].bytes) pick = static_cast<int64_t>(i);
    }
    if (pick < 0) break;
    SBlock& b = Store.blocks[static_cast<size_t>(pick)];
    freed += b.bytes;
    release(&b);
    Store.blocks.erase(Store.blocks.begin() + pick);
  }
  return freed;
}

// The bytes the heap has handed out and not had back: its arenas' blocks
// in use and its mapped blocks. The C heap counts them by walking its lists
// of free chunks, some hundred thousand instructions a reading.
uint64_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<uint64_t>(m.uordblks) + static_cast<uint64_t>(m.hblkhd);
}
uint64_t (*HeapGauge)() = heap_in_use;
// The C heap's gauge is read only when the store's own count of the requests
// since the last reading may reach the ceiling; a gauge given by a test is
// read at every request, as it may stand for heap use that no request shows.
bool GaugeFollowsRequests = true;

// At most what a request of `bytes` adds to the heap's bytes in use: its
// chunk's header and rounding, or, from the size the C heap starts to map
// blocks of their own at, its mapping's page rounding.
uint64_t heap_growth_bound(uint64_t bytes) { return bytes + (bytes < kMappedFrom ? 24 : 4096 + 24); }

// A request to the heap that leaves the idle blocks alone still counts
// towards the bound of the heap's use.
void note_heap_request(uint64_t bytes) {
  if (Store.heap_bound != 0) Store.heap_bound += heap_growth_bound(bytes);
}

// Before a heap request of `bytes` of the step thread: the heap's most
// (the ceiling) rises to what it will hold, but where idle blocks are, they
// go back first, as many bytes as the request would carry the heap past the
// ceiling (at most the request's own size). So idle blocks never raise the
// heap's peak, and where there is room under it they stay for the stages
// and steps that take them again. While the bound of the heap's use leaves
// room for the request under the ceiling, neither happens, and the gauge
// need not be read: most requests come at a fraction of the ceiling.
void room_for(uint64_t bytes) {
  const uint64_t growth = heap_growth_bound(bytes);
  if (Store.heap_bound != 0 && Store.heap_bound + growth <= Store.ceiling) {
    Store.heap_bound += growth;
    return;
  }
  const uint64_t live = HeapGauge();
  uint64_t freed = 0;
  if (live + bytes > Store.ceiling) freed = make_room(std::min(bytes, live + bytes - Store.ceiling), bytes);
  const uint64_t after = (freed < live ? live - freed : 0) + bytes;
  if (after > Store.ceiling) Store.ceiling = after;
  if (GaugeFollowsRequests) Store.heap_bound = after - bytes + growth;
}

// Any other heap request of size made while blocks are idle: as many idle
// bytes go back first, so that the idle blocks never add to the heap's
// peak; the live heap grows only once nothing is idle.
void heap_request_hook(uint32_t bytes) {
  if (!StepThread || Store.own_request) return;
  if (bytes < kRoomFrom) {
    note_heap_request(bytes);
    return;
  }
  room_for(bytes);
}

// A block from the heap, asked by the store itself; zero-filled when asked.
// A large one asks for huge pages: the C heap maps it afresh, and the
// stages write it on the pool's threads, where every small page's first
// write is a fault that the threads queue for, and the unmapping when it
// goes back to the heap clears every page on each of their cores.
void* own_alloc(uint64_t bytes, int32_t tag, bool zeroed) {
  Store.own_request = true;
  void* p = zeroed ? m_calloc(static_cast<uint32_t>(bytes), 1, tag) : m_malloc(static_cast<uint32_t>(bytes), tag);
  Store.own_request = false;
  if (p != nullptr) huge_pages_hint(p, bytes);
  return p;
}

// A reused block of this many bytes or more (a per-cell array of doubles
// at some 130,000 cells) is cleared in chunks on the pool's threads: the
// clearing of reused blocks was a serial stage of the step. Smaller ones
// are cleared in about the time the pool's threads take to join a loop.
constexpr uint64_t kThreadedClearFrom = uint64_t{1} << 20;
constexpr int64_t kClearChunk = int64_t{256} << 10;

void clear_block(void* p, uint64_t bytes) {
  const int threads = bytes >= kThreadedClearFrom ? solver_threads() : 1;
  if (threads <= 1) {
    std::memset(p, 0, bytes);
    return;
  }
  char* base = static_cast<char*>(p);
  const int64_t chunks = static_cast<int64_t>((bytes + kClearChunk - 1) / kClearChunk);
  parallel_loop(chunks, threads, 1, [base, bytes](int64_t k) {
    const uint64_t at = static_cast<uint64_t>(k) * kClearChunk;
    std::memset(base + at, 0, std::min<uint64_t>(kClearChunk, bytes - at));
  });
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

namespace {

void* take_block(uint64_t bytes, int32_t tag, bool zeroed) {
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  if (Store.open == 0) return own_alloc(bytes, tag, zeroed);
  if (Store.epoch != MeshEpoch) {
    scratch_drop();
    Store.epoch = MeshEpoch;
  }
  const int64_t found = find_idle(bytes);
  if (found >= 0) {
    SBlock& b = Store.blocks[static_cast<size_t>(found)];
    b.out = true;
    if (zeroed) clear_block(b.p, bytes);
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
  // Idle blocks make room for the new one first (none fits it).
  if (bytes >= kRoomFrom) {
    room_for(bytes);
  } else {
    note_heap_request(bytes);
  }
  void* p = own_alloc(bytes, tag, zeroed);
  if (p == nullptr) {
    // Idle blocks too large for the request may make room.
    release_idle();
    p = own_alloc(bytes, tag, zeroed);
    if (p == nullptr) return nullptr;
  }
  // A record of the same address is of a block that went to the heap
  // some other way: it is forgotten, so that it never stands for this one.
  std::erase_if(Store.blocks, [p](const SBlock& b) { return b.p == p; });
  Store.blocks.push_back({p, bytes, 0, true});
  ++Store.fresh;
  return p;
}

}  // namespace

void* scratch_take(uint64_t bytes, int32_t tag) { return take_block(bytes, tag, true); }

void* scratch_take_unzeroed(uint64_t bytes, int32_t tag) { return take_block(bytes, tag, false); }

void scratch_give_block(void* block) {
  if (block == nullptr) return;
  for (size_t i = 0; i < Store.blocks.size(); ++i) {
    SBlock& b = Store.blocks[i];
    if (b.p != block || !b.out) continue;
    if (Store.open != 0 && Store.epoch == MeshEpoch) {
      b.out = false;
      b.since = ++Store.clock;
      return;
    }
    release(&b);
    Store.blocks.erase(Store.blocks.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  m_free(&block);
}

void scratch_release_idle() { release_idle(); }

void scratch_make_room(uint64_t bytes) {
  if (StepThread) room_for(bytes);
}

void scratch_open_step() {
  if (Store.open++ == 0) {
    // Heap use that no request showed (containers of the stages, other
    // threads) counts from the step's first reading on.
    Store.heap_bound = 0;
    StepThread = true;
    m_set_heap_request_hook(heap_request_hook);
    Store.step_clocks[Store.steps++ % kIdleSteps] = Store.clock;
  }
}

// Small idle blocks that the last kIdleSteps steps, this one included, did
// not take go back: they never give way to make room, and requests whose
// sizes drift from step to step would otherwise leave more of them behind
// at every step.
void scratch_close_step() {
  if (Store.open == 0 || --Store.open > 0) return;
  const uint64_t oldest = Store.step_clocks[Store.steps % kIdleSteps];
  std::erase_if(Store.blocks, [oldest](SBlock& b) {
    if (b.out || b.bytes >= kKeepBelow || b.since > oldest) return false;
    release(&b);
    return true;
  });
}

void scratch_drop() {
  release_idle();
  if (Store.open == 0) {
    m_set_heap_request_hook(nullptr);
    StepThread = false;
  }
  Store.blocks.clear();
  Store.epoch = 0;
  Store.ceiling = 0;
  Store.heap_bound = 0;
}

void scratch_set_heap_gauge(uint64_t (*gauge)(), bool follows_requests) {
  HeapGauge = gauge != nullptr ? gauge : heap_in_use;
  GaugeFollowsRequests = gauge == nullptr || follows_requests;
  Store.heap_bound = 0;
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
