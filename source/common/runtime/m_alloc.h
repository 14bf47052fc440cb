// The tracked allocator. Every long-lived heap array of the system is
// allocated here under an allocation tag (mem_owners.h). With tracking off
// (the default) each call is the C heap call plus one test of the switch;
// with tracking on, the module keeps the bytes held per tag and overall, the
// peaks since the last report, and the set of live blocks of every tag, and
// prints the MEM_STATUS report on request.
//
// The runtime is linked into every deliverable, so each module has its own
// counters, switch and watcher. Messages go to two sinks that the deliverable
// binds: the error sink (allocation failures, the MEM_STATUS report) and the
// warning sink (zero-size requests, frees of unregistered blocks, counter
// mismatches). Both print to standard output until bound.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "common/runtime/mem_owners.h"

// Bytes held by one tag and the live blocks charged to it.
struct SMemOwnerStat {
  uint32_t current = 0;        // bytes held now (actual block sizes)
  uint32_t peak = 0;           // largest `current` since the last report
  std::map<const void*, uint32_t> blocks;  // the live blocks and their requested sizes

  void AddBlock(const void* block, uint32_t actual, uint32_t requested);
};

// Per-tag statistics of one module, in tag-table order.
class CMemWatcher {
 public:
  CMemWatcher();
  CMemWatcher(const CMemWatcher&) = delete;
  CMemWatcher& operator=(const CMemWatcher&) = delete;

  void Register(int32_t tag, const void* block, uint32_t actual, uint32_t requested);
  // Forgets a block; *owner receives its position in the tag table (-1 when
  // it was not registered) and *requested the size it was asked for.
  void Unregister(const void* block, uint32_t size, int32_t* owner = nullptr, uint32_t* requested = nullptr);
  void PrintStatus(const char* file, int line, const char* text);

  const SMemOwnerStat& Stat(int32_t index) const { return stats_[index]; }

  uint32_t count_mem = 0;  // total current bytes of all tags

 private:
  SMemOwnerStat stats_[MEM_OWNER_COUNT];
};

// ---- module state (one set per deliverable) ----
extern uint32_t Count_mem;                    // bytes held by tracked blocks
extern uint32_t Pick_mem;                     // largest Count_mem since the last report
extern std::atomic<int32_t> MemTrackingSwitch;  // tracking is on only while this is 1
extern int32_t MemStatusIteration;            // printed after "IT=" in the report
extern CMemWatcher* MemWatcher;               // the module's watcher, or null

// Called when a block that the watcher knows is freed, before its memory
// goes back to the heap: the owner's tag name, the block and the size that
// was asked for. The run-time tests read freed arrays through it.
using m_free_hook = void (*)(const char* owner, const void* block, uint32_t size);
void m_alloc_set_free_hook(m_free_hook hook);

// Message sinks; a null sink restores the default (standard output).
using m_alloc_sink = void (*)(const char* text);
void m_alloc_set_error_sink(m_alloc_sink sink);
void m_alloc_set_warning_sink(m_alloc_sink sink);

// Creates or destroys the module's watcher (modules with memory diagnostics).
void m_alloc_create_watcher();
void m_alloc_destroy_watcher();

// A deliverable's load and unload: the watcher lives from load to unload and
// both message sinks go to `sink` (the library's log) meanwhile.
void m_alloc_attach_library(m_alloc_sink sink);
void m_alloc_detach_library();

// Clears the counters and the switch and destroys the watcher (tests).
void m_alloc_reset();

// Fault injection for tests: the C heap request after `skip` further ones
// fails as if the heap were exhausted; a negative value switches it off.
void m_alloc_fail_after(int32_t skip);

// The heap's allocation-failure handler: when the C heap cannot satisfy a
// request, the allocator calls it with the size; 1 asks the heap again, 0
// gives up (the allocation fails as before). The solver installs its own
// for the time of a calculation. Returns the previous handler.
using m_heap_failure_handler = int (*)(uint32_t size);
m_heap_failure_handler m_set_heap_failure_handler(m_heap_failure_handler handler);
// Called with the size before every request to the C heap, so that a
// keeper of idle blocks (the solver's step scratch) can give some back
// first and the new block does not add to them. Returns the previous hook.
using m_heap_request_hook = void (*)(uint32_t size);
m_heap_request_hook m_set_heap_request_hook(m_heap_request_hook hook);

// ---- the C heap's limits ----
// Blocks of `bytes` and more get a mapping of their own from the C heap,
// which goes back to the system when the block is freed; smaller ones come
// from its arenas, whose room a freed block leaves serves later requests
// and stays resident meanwhile.
void m_heap_mapped_from(int bytes);
// The processes' own limit: a stage's freed room serves the next stage's
// tables without fresh pages, each a fault on first touch.
inline constexpr int kHeapMappedFrom = 32 << 20;
// The solver's limit during its steps: their blocks change sizes from step
// to step, so the room an arena keeps for them ends up in holes that later
// blocks fit only in part, resident beside the arena's growth; mapped,
// a block's pages go when it does (the step scratch store keeps the blocks
// that later stages take again). From 2 MiB, not 1: the blocks of 1 to
// 2 MiB recur every step, and mapping them afresh costs their pages'
// zeroing each time (a tenth more wall time at four threads on a duct of
// 177k cells) for about 2 % of the peak.
inline constexpr int kStepHeapMappedFrom = 2 << 20;
// Threads that start from now on take their blocks from the arenas that
// exist (the first from the main arena) instead of one arena each: each
// arena of a thread keeps the room its freed blocks leave (up to twice the
// mapping limit at its top) resident apart from the others, and when one of
// its heaps of 64 MiB is full the request may be served from the main arena
// anyway, so that one thread's blocks lie in two arenas.
void m_heap_one_arena();

// ---- allocation ----
void* m_malloc(uint32_t size, int32_t tag);
void* m_calloc(uint32_t count, uint32_t size, int32_t tag);
void* m_realloc(void* block, uint32_t size, int32_t tag);
char* m_strdup(const char* text, int32_t tag);
void m_free_block(void** block);

// Releases the block and sets the caller's pointer variable to null. With
// tracking off this is the C heap's free and one test of the switch.
template <class T>
inline void m_free(T** pointer) {
  if (pointer == nullptr || *pointer == nullptr) return;
  void* block = const_cast<void*>(static_cast<const void*>(*pointer));
  if (MemTrackingSwitch.load(std::memory_order_relaxed) == 1)
    m_free_block(&block);
  else
    std::free(block);
  *pointer = nullptr;
}

// Allocates `count` zeroed elements of `width` bytes into *pointer; 1 on
// success (also for count 0, which sets the pointer to null), 0 on failure
// with the pointer unchanged. `line` names the reporting member.
int m_alloc_array_width(uint32_t count, void** pointer, uint32_t width, int32_t tag, int line);

// The array family: one member per element width; each names its own line
// in the failure message.
#define QV_ALLOC_ARRAY_MEMBER(name, width)                                    \
  template <class T>                                                          \
  inline int name(uint32_t count, T** pointer, int32_t tag) {                 \
    static_assert(sizeof(T) == (width), #name " takes elements of " #width " bytes"); \
    void* block = *pointer;                                                   \
    const int ok = m_alloc_array_width(count, &block, (width), tag, __LINE__);  \
    *pointer = static_cast<T*>(block);                                        \
    return ok;                                                                \
  }
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4a, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4b, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4c, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4d, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4e, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4f, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4g, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_8, 8)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4h, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_1a, 1)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_1b, 1)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_2a, 2)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_2b, 2)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4i, 4)
QV_ALLOC_ARRAY_MEMBER(m_alloc_array_4j, 4)
#undef QV_ALLOC_ARRAY_MEMBER

// ---- reports and lookups ----
void m_mem_status(const char* file, int line, const char* text = nullptr);

// Asks whether to go on after a failed allocation of `size` bytes; 1 to
// retry (after compacting the heap), 0 to give up.
int m_alloc_fail_prompt(uint32_t size);

// Asks the user an OK/Cancel question; returns 1 for OK. The runtime's
// message functions bind it; until then the answer is Cancel.
using m_alloc_prompt = int (*)(const char* text);
void m_alloc_set_prompt(m_alloc_prompt prompt);

const char* mem_owner_name(int32_t id);
int32_t mem_owner_index(int32_t id);
