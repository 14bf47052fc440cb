#include "solver/core/ff_mg_free_mem.h"

#include "common/runtime/m_alloc.h"

CTriBodySet TriBodySet;

namespace {

void release_leading_arrays(CTriBodyData* part) {
  part->a0.Release();
  part->a1.Release();
  part->a2.Release();
}

}  // namespace

CTriBodyItem::~CTriBodyItem() {
  release_leading_arrays(&part[0]);
  release_leading_arrays(&part[1]);
  values.Release();
  // The list handles live inside the shared buffer; another holder of the
  // buffer still reads them, so they go with its last reference only.
  if (lists.data != nullptr && lists.owner == 1 && lists.count > 0 && lists.Counter() == 1)
    for (int32_t i = 0; i < lists.count; ++i) lists[i].Release();
  lists.Release();
  part[1].Free();
  part[0].Free();
}

void CTriBodySet::Clear() {
  delete[] items;
  items = nullptr;
  last.Release();
  for (int32_t i = 0; i < blocks.count && blocks.data != nullptr; ++i) m_free(&blocks[i]);
  blocks.Release();
  for (CRefArray<int32_t>& a : arrays) a.Release();
}
