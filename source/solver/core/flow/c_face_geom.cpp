#include "solver/core/flow/c_face_geom.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "solver/core/flow/c_subdom.h"

SKeptFaceGeometry KeptFaceGeometry;

namespace {

// Every fluid a-face's area in face order; false when memory runs short.
bool keep_every_area(SKeptFaceGeometry* k) {
  const auto count = static_cast<uint32_t>(Fa_fluid.count);
  if (m_alloc_array_8(count * KEPT_FACE_RECORD, &k->record, mem__3d_msh_rfd_bcf__Fa_S) == 0) return false;
  for (uint32_t i = 0; i < count; ++i) k->record[KEPT_FACE_RECORD * i] = Fa_fluid.faces[i].get_area();
  return true;
}

// Few distinct areas: the codes in one byte a face. Without the memory
// for them the 2-byte codes stay, which read the same.
void narrow_codes(SKeptFaceGeometry* k, uint32_t distinct, uint32_t byte_limit) {
  if (k->code == nullptr || distinct > std::min(byte_limit, KEPT_AREA_BYTE_CODES)) return;
  const auto count = static_cast<uint32_t>(Fa_fluid.count);
  if (m_alloc_array_1a(count, &k->code8, mem__3d_msh_rfd_bcf__Fa_S) == 0) return;
  for (uint32_t i = 0; i < count; ++i) k->code8[i] = static_cast<uint8_t>(k->code[i]);
  m_free(&k->code);
}

// Codes every fluid a-face's area into the table of distinct areas (told
// apart by their bits, so that a reader gets the very value the mesh
// gives). false, with nothing kept, when the mesh has more than `limit`
// distinct areas or memory runs short.
bool keep_coded_areas(SKeptFaceGeometry* k, uint32_t limit, uint32_t byte_limit) {
  const auto count = static_cast<uint32_t>(Fa_fluid.count);
  if (m_alloc_array_2a(count, &k->code, mem__3d_msh_rfd_bcf__Fa_S) == 0) return false;
  std::vector<double> distinct;
  std::unordered_map<uint64_t, uint16_t> code_of;
  for (uint32_t i = 0; i < count; ++i) {
    const double area = Fa_fluid.faces[i].get_area();
    const auto [at, added] = code_of.try_emplace(std::bit_cast<uint64_t>(area), static_cast<uint16_t>(distinct.size()));
    if (added && distinct.size() == limit) {
      m_free(&k->code);
      return false;
    }
    if (added) distinct.push_back(area);
    k->code[i] = at->second;
  }
  const auto n = static_cast<uint32_t>(distinct.size());
  if (m_alloc_array_8(n * KEPT_FACE_RECORD, &k->record, mem__3d_msh_rfd_bcf__Fa_S) == 0) {
    m_free(&k->code);
    return false;
  }
  for (uint32_t c = 0; c < n; ++c) k->record[KEPT_FACE_RECORD * c] = distinct[c];
  narrow_codes(k, n, byte_limit);
  return true;
}

}  // namespace

bool keep_face_geometry() { return keep_face_geometry_coded_within(KEPT_AREA_CODES); }

bool keep_face_geometry_coded_within(uint32_t distinct_limit, uint32_t byte_limit) {
  SKeptFaceGeometry& k = KeptFaceGeometry;
  const uintptr_t bytes = static_cast<uintptr_t>(Fa_fluid.count > 0 ? Fa_fluid.count : 0) * sizeof(FACE_A);
  if (k.epoch == MeshEpoch && k.faces == Fa_fluid.faces && k.face_bytes == bytes) return true;
  free_kept_face_geometry();
  if (Fa_fluid.faces == nullptr || Fa_fluid.count <= 0) return false;
  const uint64_t doubles = static_cast<uint64_t>(Fa_fluid.count) * KEPT_FACE_RECORD;
  if (doubles > UINT32_MAX) return false;
  const uint32_t limit = std::min(distinct_limit, KEPT_AREA_CODES);
  if (!keep_coded_areas(&k, limit, byte_limit) && !keep_every_area(&k)) return false;
  k.faces = Fa_fluid.faces;
  k.face_bytes = bytes;
  k.epoch = MeshEpoch;
  return true;
}

void free_kept_face_geometry() {
  SKeptFaceGeometry& k = KeptFaceGeometry;
  m_free(&k.code8);
  m_free(&k.code);
  m_free(&k.record);
  k = SKeptFaceGeometry{};
}

SKeptCellSizes KeptCellSizes;

namespace {

// The codes of one axis: each cell's size in the table of the axis's
// distinct sizes, or KEPT_SIZE_FROM_BRICK once the table is full (and for
// a number without a cell).
void code_axis_sizes(int axis, SKeptCellSizes* k) {
  std::unordered_map<uint64_t, uint8_t> code_of;
  uint8_t used = 0;
  const double* h = xsl.H[axis];
  for (uint32_t n = 0; n < k->count; ++n) {
    const CV* cv = CV_arr[n];
    uint8_t c = KEPT_SIZE_FROM_BRICK;
    if (cv != nullptr && cv->brick != nullptr) {
      const double size = cv->brick->size_on(axis, h, MaxLevel);
      const auto found = code_of.find(std::bit_cast<uint64_t>(size));
      if (found != code_of.end()) {
        c = found->second;
      } else if (used < KEPT_SIZE_FROM_BRICK) {
        c = used++;
        code_of.emplace(std::bit_cast<uint64_t>(size), c);
        k->size[axis][c] = size;
      }
    }
    k->code[axis][n] = c;
  }
}

// Whether CV_arr holds, at its number, every cell that the readers may be
// given with a number in its range: the fluid cells and both cells of every
// a-face (a cell numbered outside it reads its brick). Cells that share a
// number (a numbering not made yet) would read another's size.
bool numbers_name_their_cells(uint32_t count) {
  const auto named = [count](const CV* cv) {
    const auto n = cv != nullptr ? static_cast<uint32_t>(cv->number) : count;
    return n >= count || CV_arr[n] == cv;
  };
  for (int32_t i = 0; i < nFCV; ++i)
    if (!named(pFCV[i])) return false;
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid})
    for (int32_t f = 0; f < set->count; ++f)
      if (!named(set->faces[f].cv0) || !named(set->faces[f].cv1)) return false;
  return true;
}

}  // namespace

bool keep_cell_sizes() {
  SKeptCellSizes& k = KeptCellSizes;
  const int64_t total = static_cast<int64_t>(nCV_fluid) + nCV_solid;
  if (k.epoch == MeshEpoch && k.cells == CV_arr && static_cast<int64_t>(k.count) == total) return true;
  free_kept_cell_sizes();
  if (CV_arr == nullptr || total <= 0 || total > INT32_MAX) return false;
  if (!numbers_name_their_cells(static_cast<uint32_t>(total))) return false;
  k.count = static_cast<uint32_t>(total);
  try {
    for (int axis = 0; axis < 3; ++axis) {
      if (m_alloc_array_1a(k.count, &k.code[axis], mem__3d_brick__CV_geom) == 0) {
        free_kept_cell_sizes();
        return false;
      }
      code_axis_sizes(axis, &k);
    }
  } catch (const std::bad_alloc&) {
    free_kept_cell_sizes();
    return false;
  }
  k.cells = CV_arr;
  k.epoch = MeshEpoch;
  return true;
}

void free_kept_cell_sizes() {
  SKeptCellSizes& k = KeptCellSizes;
  for (uint8_t*& code : k.code) m_free(&code);
  k = SKeptCellSizes{};
}

namespace {

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Records of the mesh that make one 2 MiB page of the heap worth moving
// onto a huge page (a tenth of its bytes or more: a dense page holds some
// 20,000): a page mostly of other data stays as it is.
constexpr uint32_t kRecordsForHugePage = 2048;
uint64_t HugeMeshEpoch = 0;

void note_page(const void* p, std::vector<uintptr_t>* pages) {
  if (p != nullptr) pages->push_back(reinterpret_cast<uintptr_t>(p) / kHugePage);
}

void note_pages_of(const void* p, size_t bytes, std::vector<uintptr_t>* pages) {
  if (p == nullptr || bytes == 0) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) / kHugePage;
  const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes - 1) / kHugePage;
  for (uintptr_t page = first; page <= last; ++page) pages->insert(pages->end(), kRecordsForHugePage, page);
}

}  // namespace

void keep_mesh_on_huge_pages() {
  if (HugeMeshEpoch == MeshEpoch || CV_arr == nullptr) return;
  HugeMeshEpoch = MeshEpoch;
  std::vector<uintptr_t> pages;
  const int32_t total = nCV_fluid + nCV_solid;
  try {
    pages.reserve(static_cast<size_t>(std::max(total, 0)) * 5);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t i = 0; i < total; ++i) {
    const CV* cv = CV_arr[i];
    if (cv == nullptr) continue;
    note_page(cv, &pages);
    note_page(cv->brick, &pages);
    note_page(cv->fa, &pages);
    note_page(cv->U, &pages);
    note_page(cv->Us, &pages);
  }
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid})
    if (set->count > 0) note_pages_of(set->faces, static_cast<size_t>(set->count) * sizeof(FACE_A), &pages);
  std::sort(pages.begin(), pages.end());
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j < pages.size() && pages[j] == pages[i]) ++j;
    if (j - i >= kRecordsForHugePage) madvise(reinterpret_cast<void*>(pages[i] * kHugePage), kHugePage, MADV_COLLAPSE);
    i = j;
  }
}
