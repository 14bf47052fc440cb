#include "solver/core/flow/c_face_geom.h"

#include <algorithm>
#include <limits>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

SKeptFaceGeometry KeptFaceGeometry;

namespace {

template <class Visit>
void for_each_face_cv(const SFaceASet& set, Visit visit) {
  for (int32_t i = 0; i < set.count; ++i) {
    if (set.faces[i].cv0 != nullptr) visit(set.faces[i].cv0);
    if (set.faces[i].cv1 != nullptr) visit(set.faces[i].cv1);
  }
}

// Every cv the step can reach: those of CV_arr and those of the a-faces
// (meshes made without CV_arr have only the latter).
template <class Visit>
void for_each_cv(Visit visit) {
  if (CV_arr != nullptr) {
    const int64_t total = static_cast<int64_t>(nCV_fluid) + nCV_solid;
    for (int64_t i = 0; i < total; ++i)
      if (CV_arr[i] != nullptr) visit(CV_arr[i]);
  }
  for_each_face_cv(Fa_fluid, visit);
  for_each_face_cv(Fa_solid, visit);
}

// The brick sizes by cv number. Two cvs with one number and different
// sizes (meshes whose numbering is not made yet) leave no sizes kept.
bool fill_sizes(SKeptFaceGeometry* k) {
  int32_t n = 0;
  for_each_cv([&](const CV* cv) { n = std::max(n, cv->number + 1); });
  if (n <= 0 || n > INT32_MAX / 3) return true;
  if (m_alloc_array_8(static_cast<uint32_t>(3 * n), &k->size, mem__sparse_x_stack__H) == 0) return false;
  std::fill(k->size, k->size + 3 * static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
  bool clash = false;
  for_each_cv([&](const CV* cv) {
    if (cv->number < 0 || clash) return;
    double* slot = k->size + 3 * static_cast<size_t>(cv->number);
    for (int a = 0; a < 3; ++a) {
      const double h = cv->brick->get_size(a);
      if (!std::isnan(slot[a]) && slot[a] != h) clash = true;
      slot[a] = h;
    }
  });
  if (clash) m_free(&k->size);
  else k->n_cv = n;
  return true;
}

}  // namespace

bool keep_face_geometry() {
  SKeptFaceGeometry& k = KeptFaceGeometry;
  const uintptr_t bytes = static_cast<uintptr_t>(Fa_fluid.count > 0 ? Fa_fluid.count : 0) * sizeof(FACE_A);
  if (k.epoch == MeshEpoch && k.faces == Fa_fluid.faces && k.face_bytes == bytes) return true;
  free_kept_face_geometry();
  if (Fa_fluid.faces == nullptr || Fa_fluid.count <= 0) return false;
  if (m_alloc_array_8(static_cast<uint32_t>(Fa_fluid.count), &k.area, mem__3d_msh_rfd_bcf__Fa_S) == 0) return false;
  for (int32_t i = 0; i < Fa_fluid.count; ++i) k.area[i] = Fa_fluid.faces[i].get_area();
  if (!fill_sizes(&k)) {
    free_kept_face_geometry();
    return false;
  }
  k.faces = Fa_fluid.faces;
  k.face_bytes = bytes;
  k.epoch = MeshEpoch;
  return true;
}

void free_kept_face_geometry() {
  SKeptFaceGeometry& k = KeptFaceGeometry;
  m_free(&k.area);
  m_free(&k.size);
  k = SKeptFaceGeometry{};
}
