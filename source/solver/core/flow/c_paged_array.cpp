#include "solver/core/flow/c_paged_array.h"

#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"

uint8_t flat_storage = 1;

namespace {

constexpr uint64_t kPageBytes = 1048576;

// Blocks and page tables come from the step's scratch store: most of these
// arrays are made and released again in every step.
template <class T>
T* scratch_block(uint64_t bytes, int32_t tag, bool zeroed) {
  return static_cast<T*>(zeroed ? scratch_take(bytes, tag) : scratch_take_unzeroed(bytes, tag));
}

}  // namespace

template <class T>
void CPagedBlock<T>::Reset() {
  flat = nullptr;
  pages = nullptr;
  page_count = 0;
  page_size = 0;
}

template <class T>
int CPagedBlock<T>::Alloc(uint32_t n, int32_t tag) {
  return Take(n, tag, true);
}

template <class T>
int CPagedBlock<T>::AllocUnzeroed(uint32_t n, int32_t tag) {
  return Take(n, tag, false);
}

template <class T>
int CPagedBlock<T>::Take(uint32_t n, int32_t tag, bool zeroed) {
  Reset();
  if (n == 0) return 1;
  const uint64_t bytes = uint64_t{n} * sizeof(T);
  // A flat block the allocator's 32-bit sizes cannot express goes paged.
  if (flat_storage != 0 && bytes <= UINT32_MAX) {
    flat = scratch_block<T>(bytes, tag, zeroed);
    return flat != nullptr ? 1 : 0;
  }
  const int32_t count = static_cast<int32_t>((bytes + kPageBytes - 1) / kPageBytes);
  pages = scratch_block<T*>(uint64_t(count) * sizeof(T*), tag, true);
  if (pages == nullptr) return 0;
  page_count = count;
  page_size = count == 1 ? static_cast<int32_t>(n) : kPage;
  for (int32_t k = 0; k < count; ++k) {
    const uint64_t rest = bytes - uint64_t(k) * kPageBytes;
    pages[k] = scratch_block<T>(rest < kPageBytes ? rest : kPageBytes, tag, zeroed);
    if (pages[k] == nullptr) {
      free_array2d(this);
      return 0;
    }
  }
  return 1;
}

template <class T>
void free_array2d(CPagedBlock<T>* a) {
  if (a->flat != nullptr) {
    scratch_give(&a->flat);
  } else if (a->pages != nullptr) {
    for (int32_t k = 0; k < a->page_count; ++k) scratch_give(&a->pages[k]);
    scratch_give(&a->pages);
  }
  a->Reset();
}

void select_memory_scheme() {
  ReportMemorySchemes(nFCV, I_arr[i_slot::kPagedArrays], I_arr[i_slot::kRowChunks]);
  flat_storage = MemorySchemeStandard != 0 ? 1 : 0;
}

CPagedArrayTriple::~CPagedArrayTriple() {
  for (CPagedArray& x : a) free_array2d(&x);
}

int CPagedArrayTriple::Alloc(uint32_t n, int32_t tag) {
  for (CPagedArray& x : a)
    if (x.Alloc(n, tag) == 0) return 0;
  return 1;
}

template struct CPagedBlock<double>;
template struct CPagedBlock<int32_t>;
template struct CPagedBlock<uint16_t>;
template void free_array2d(CPagedBlock<double>*);
template void free_array2d(CPagedBlock<int32_t>*);
template void free_array2d(CPagedBlock<uint16_t>*);
