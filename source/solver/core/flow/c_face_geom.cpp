#include "solver/core/flow/c_face_geom.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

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
