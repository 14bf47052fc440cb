// The step's scratch store: the blocks that the passes of a step take for
// their work arrays (matrix rows, per-cell and per-face arrays) and hand
// back when they are done with them, so that a block one stage hands back
// serves the later stages' arrays without a trip to the heap: within the
// momentum assembly, within the pressure assembly, and from the pressure
// solve through the correction and the transport stages to the step's end.
//
// A block taken is zero-filled, like a fresh calloc. It is found among the
// idle ones as the smallest that holds the request and is at most a
// quarter larger; otherwise the heap gives a new one, charged to the tag of
// the request. Idle blocks go back to the heap when the step says so
// (scratch_release_idle): before the stages whose large arrays are not
// taken here, where idle blocks would add to the step's peak, and at the
// end of the step. All of them go when
// the mesh moves on (MeshEpoch) or the store is dropped; a block handed
// back after that, or one the store does not know, goes to the heap.
#pragma once

#include <cstdint>

// Blocks are kept only while a step is under way, between these two; the
// close gives every idle block back to the heap. Outside a step a take is
// a plain zero-filled allocation and a block handed back goes to the heap.
void scratch_open_step();
void scratch_close_step();

// A zero-filled block of at least `bytes` bytes (null for 0 bytes or when
// memory runs short).
void* scratch_take(uint64_t bytes, int32_t tag);
// Hands a block back (null does nothing); the caller's pointer is nulled.
void scratch_give_block(void* block);
template <class T>
inline void scratch_give(T** block) {
  scratch_give_block(const_cast<void*>(static_cast<const void*>(*block)));
  *block = nullptr;
}

// Every idle block goes back to the heap now.
void scratch_release_idle();
// Every idle block goes back to the heap; blocks still out are forgotten
// and go to the heap when handed back.
void scratch_drop();

struct SStepScratchFigures {
  int32_t blocks;     // blocks known to the store (out and idle)
  int32_t idle;       // of them idle
  uint64_t bytes;     // bytes of all known blocks
  uint64_t idle_bytes;
  uint64_t reused;    // takes served by an idle block since the store began
  uint64_t fresh;     // takes that went to the heap
};
SStepScratchFigures scratch_figures();
