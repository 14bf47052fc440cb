// The step's scratch store: the blocks that the passes of a step take for
// their work arrays (matrix rows, per-cell and per-face arrays) and hand
// back when they are done with them, so that a block one stage hands back
// serves the later stages' arrays, and the same stage of the next step,
// without a trip to the heap.
//
// A block taken is zero-filled, like a fresh calloc. It is found among the
// idle ones as the smallest that holds the request and is at most a
// quarter larger; otherwise the heap gives a new one, charged to the tag of
// the request. Idle blocks stay from one step to the next, so that a step
// takes again what the last one handed back, but beyond the small ones
// they never add to the heap's peak: the store keeps the most the heap has held during the steps
// (its ceiling, read from the C heap's own figures), and before any request
// to the heap of a few kilobytes or more (the tracked allocator's, the
// store's own and those that announce themselves with scratch_make_room)
// idle blocks go back as far as the request would otherwise carry the heap
// past the ceiling (at most the request's size), the largest first; blocks
// under 16 KB stay, as their sum is small and they are the most heap
// requests, but those that three steps in a row leave idle go. All of them go when the mesh moves on (MeshEpoch) or the store
// is dropped; a block handed back after that, or one the store does not know,
// goes to the heap.
#pragma once

#include <cstdint>
#include <type_traits>

// Takes are served from idle blocks, and blocks handed back are kept, only
// while a step is under way, between these two; at the close, idle blocks
// under 16 KB that neither this step nor the two before it took go back to
// the heap. Outside a step a take is a
// plain zero-filled allocation and a block handed back goes to the heap;
// the idle blocks stay (scratch_drop gives them back).
void scratch_open_step();
void scratch_close_step();

// A zero-filled block of at least `bytes` bytes (null for 0 bytes or when
// memory runs short).
void* scratch_take(uint64_t bytes, int32_t tag);
// As scratch_take, but the bytes are left as they are: for an array that
// its caller writes whole before anything reads it, which spares the fill.
void* scratch_take_unzeroed(uint64_t bytes, int32_t tag);
// Hands a block back (null does nothing); the caller's pointer is nulled.
void scratch_give_block(void* block);
template <class T>
inline void scratch_give(T** block) {
  scratch_give_block(const_cast<void*>(static_cast<const void*>(*block)));
  *block = nullptr;
}

// A typed work array of a fixed count from the store, handed back when it
// goes out of scope: the per-face and per-cell lists a stage makes again
// every step. Its items start as all-zero bytes (unless taken unzeroed),
// so they must be plain data (numbers, pointers and structs of them).
template <class T>
class CScratchArray {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "scratch items are plain data");

 public:
  explicit CScratchArray(int32_t tag) : tag_(tag) {}
  ~CScratchArray() { Give(); }
  CScratchArray(const CScratchArray&) = delete;
  CScratchArray& operator=(const CScratchArray&) = delete;

  // `count` zeroed items in place of any held; false when memory runs short
  // (the array is empty then).
  bool Take(uint64_t count) { return TakeBlock(count, true); }
  // As Take, but the items are left as they are: for an array whose items
  // are each written before they are read, which spares the fill.
  bool TakeUnzeroed(uint64_t count) { return TakeBlock(count, false); }
  void Give() {
    scratch_give(&p_);
    size_ = 0;
  }
  T& operator[](uint64_t i) const { return p_[i]; }
  T* data() const { return p_; }
  uint64_t size() const { return size_; }

 private:
  bool TakeBlock(uint64_t count, bool zeroed) {
    Give();
    if (count == 0) return true;
    if (count > UINT32_MAX / sizeof(T)) return false;
    const uint64_t bytes = count * sizeof(T);
    p_ = static_cast<T*>(zeroed ? scratch_take(bytes, tag_) : scratch_take_unzeroed(bytes, tag_));
    size_ = p_ != nullptr ? count : 0;
    return p_ != nullptr;
  }

  T* p_ = nullptr;
  uint64_t size_ = 0;
  int32_t tag_;
};

// Every idle block goes back to the heap now.
void scratch_release_idle();
// Idle blocks make room for a large request to the heap that does not go
// through the tracked allocator (whose requests do this by themselves), as
// for any other request of `bytes`.
void scratch_make_room(uint64_t bytes);
// Every idle block goes back to the heap; blocks still out are forgotten
// and go to the heap when handed back.
void scratch_drop();

// The heap's bytes in use as the store reads them for its ceiling; null
// restores the C heap's own figure (tests give their own). The store reads
// a gauge that `follows_requests` (as it takes the C heap's) only when what
// was asked of the heap since the last reading may carry the heap up to its
// ceiling, and again at the first request of every step; any other gauge
// at every request of a few kilobytes or more.
void scratch_set_heap_gauge(uint64_t (*gauge)(), bool follows_requests = false);

struct SStepScratchFigures {
  int32_t blocks;     // blocks known to the store (out and idle)
  int32_t idle;       // of them idle
  uint64_t bytes;     // bytes of all known blocks
  uint64_t idle_bytes;
  uint64_t reused;    // takes served by an idle block since the store began
  uint64_t fresh;     // takes that went to the heap
};
SStepScratchFigures scratch_figures();
