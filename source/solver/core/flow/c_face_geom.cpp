#include "solver/core/flow/c_face_geom.h"

#include <algorithm>
#include <bit>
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
