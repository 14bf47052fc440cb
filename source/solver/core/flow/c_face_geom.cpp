#include "solver/core/flow/c_face_geom.h"

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

SKeptFaceGeometry KeptFaceGeometry;

bool keep_face_geometry() {
  SKeptFaceGeometry& k = KeptFaceGeometry;
  const uintptr_t bytes = static_cast<uintptr_t>(Fa_fluid.count > 0 ? Fa_fluid.count : 0) * sizeof(FACE_A);
  if (k.epoch == MeshEpoch && k.faces == Fa_fluid.faces && k.face_bytes == bytes) return true;
  free_kept_face_geometry();
  if (Fa_fluid.faces == nullptr || Fa_fluid.count <= 0) return false;
  const uint64_t doubles = static_cast<uint64_t>(Fa_fluid.count) * KEPT_FACE_RECORD;
  if (doubles > UINT32_MAX) return false;
  if (m_alloc_array_8(static_cast<uint32_t>(doubles), &k.record, mem__3d_msh_rfd_bcf__Fa_S) == 0) return false;
  for (int32_t i = 0; i < Fa_fluid.count; ++i) {
    const FACE_A& fa = Fa_fluid.faces[i];
    double* rec = k.record + KEPT_FACE_RECORD * static_cast<int64_t>(i);
    rec[0] = fa.get_area();
  }
  k.faces = Fa_fluid.faces;
  k.face_bytes = bytes;
  k.epoch = MeshEpoch;
  return true;
}

void free_kept_face_geometry() {
  SKeptFaceGeometry& k = KeptFaceGeometry;
  m_free(&k.record);
  k = SKeptFaceGeometry{};
}
