// The solver's memory reserve: a block on the C heap of 100 bytes per mesh
// cell that the allocation-failure handler gives back to the heap when an
// allocation fails during a calculation, so that the calculation goes on;
// the event is logged. Without a reserve the host gets the memory notice
// and the calculation ends by the exception 1, which the solver's main
// routine catches.
//
// The reserve is module state: each private copy of a library keeps its
// own and releases it when the copy is unloaded.
#pragma once

#include <cstdint>

// The solver's mesh cells, kept by the main loop (nx*ny*nz after reading,
// growing as cells are added).
extern uint32_t mesh_cell_count;

// Makes or resizes the reserve for the current cell count; 1.
int m_reserve_heap();
// Makes or resizes the reserve for `cells` cells without a log line (the
// mesh generator's reserve while it builds the mesh); 1. No cells: nothing.
int m_reserve_heap_for(uint64_t cells);
// True when memory is short: a reserve was asked for and less than it is
// held, because the heap could not give it whole or an allocation failure
// used it. The environment variable TEVLOR_MEMORY_RESERVE (bytes) caps what
// a reserve takes, so that a small value makes memory short on purpose.
bool m_memory_short();
// 1 when a reserve was released, 0 when there was none. Nothing is asked
// for afterwards: memory is not short.
int m_free_reserve_heap();
// Releases the reserve for a failed request of `size` bytes: 1 (retry the
// allocation), or 0 after telling the host when there is none.
int m_use_reserve_heap(uint32_t size);
// The allocation-failure handler of a calculation: 1 to retry; throws the
// integer 1 when no reserve is left. On any thread but the calculation's
// it answers 0 (the allocation fails there as it would without a handler).
int slv_new_handler(uint32_t size);
// Bytes held by the reserve now (0 without one).
uint64_t m_reserve_size();

// Installs slv_new_handler as the heap's failure handler for its lifetime
// and restores the previous one afterwards (the run functions of a
// calculation hold one).
class CReserveHandlerScope {
 public:
  CReserveHandlerScope();
  ~CReserveHandlerScope();
  CReserveHandlerScope(const CReserveHandlerScope&) = delete;
  CReserveHandlerScope& operator=(const CReserveHandlerScope&) = delete;

 private:
  int (*m_previous)(uint32_t);
};
