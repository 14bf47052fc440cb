// The ring pieces take the place of the ff-faces in the mesh: a new face
// array holds the pieces in the ff section, the per-face arrays move with
// it, and every cell's face list and every face's neighbour list is
// re-pointed at the new array. Runs once per construction of the rings.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/3d_rs_rings.h"

namespace {

constexpr const char* kModule = "source/SOLVER/solver/3d_rs_rings";
// A cell lists at most this many w-faces (CV::n_fw is a byte).
constexpr size_t kMaxCellFaces = 255;

// The face layout while the mesh is rebuilt: the old ff section
// [ff0, ff0 + n_old) becomes the n_new pieces, the faces after it move by
// n_new - n_old.
struct Layout {
  int32_t ff0 = 0;
  int32_t n_old = 0;
  int32_t n_new = 0;
  FACE_W* faces = nullptr;               // the new face array
  const SRingPieceList* pieces = nullptr;
  std::vector<int32_t> uncut;            // per piece: its uncut face's ff index

  bool in_old_ff(int32_t fid) const { return fid >= ff0 && fid < ff0 + n_old; }
  int32_t moved(int32_t fid) const { return fid < ff0 ? fid : fid + n_new - n_old; }
} layout;

// A per-face array (stride values per fid for the first `count` fids, the
// ff faces among them) moved to the new layout, the pieces taking
// piece_value.
template <class T>
bool move_per_face(T** array, int stride, int32_t count, int32_t tag, const T* (*piece_value)(int32_t piece, int k)) {
  if (*array == nullptr) return true;
  const int32_t total = count + layout.n_new - layout.n_old;
  T* moved = static_cast<T*>(m_calloc(static_cast<uint32_t>(total) * stride, sizeof(T), tag));
  if (moved == nullptr) return false;
  for (int32_t f = 0; f < count; ++f)
    if (!layout.in_old_ff(f)) std::copy(*array + stride * f, *array + stride * (f + 1), moved + stride * layout.moved(f));
  for (int32_t i = 0; i < layout.n_new; ++i)
    for (int k = 0; k < stride; ++k) moved[stride * (layout.ff0 + i) + k] = *piece_value(i, k);
  m_free(array);
  *array = moved;
  return true;
}

const double* piece_sedg(int32_t i, int k) { return &layout.pieces->items[i].Sedg[k]; }
const int8_t* piece_ntyp(int32_t i, int k) { return &layout.pieces->items[i].Ntyp[k]; }
const int8_t* piece_wtype(int32_t i, int) { return &fw_WType[layout.ff0 + layout.uncut[i]]; }

// The reference-face list of the uncut face, its weights scaled to the piece.
bool copy_ref_faces(const RefFaceData& uncut, double share, RefFaceData* out) {
  *out = RefFaceData{};
  if (uncut.n <= 0) return true;
  const auto n = static_cast<uint32_t>(uncut.n);
  out->ind = static_cast<int32_t*>(m_calloc(n, sizeof(int32_t), mem__3d_rs_rings__RefFacesData));
  out->ds = static_cast<double*>(m_calloc(n, sizeof(double), mem__3d_rs_rings__RefFacesData));
  if (out->ind == nullptr || out->ds == nullptr) return false;
  for (int32_t k = 0; k < uncut.n; ++k) {
    out->ind[k] = uncut.ind[k];
    out->ds[k] = uncut.ds[k] * share;
  }
  out->n = out->capacity = uncut.n;
  out->n_aside = uncut.n_aside;
  out->status = uncut.status;
  return true;
}

bool move_ref_faces() {
  if (RefFacesData.items == nullptr || RefFacesData.count < layout.ff0 + layout.n_old) return true;
  const int32_t count = RefFacesData.count + layout.n_new - layout.n_old;
  auto* items = static_cast<RefFaceData*>(
      m_calloc(static_cast<uint32_t>(count), sizeof(RefFaceData), mem__3d_rs_rings__RefFacesData));
  if (items == nullptr) return false;
  bool ok = true;
  for (int32_t i = 0; i < layout.n_new; ++i) {
    const FACE_W& uncut = Fw_total[layout.ff0 + layout.uncut[i]];
    const double share = layout.pieces->items[i].face.area / uncut.area;
    ok = copy_ref_faces(RefFacesData.items[layout.ff0 + layout.uncut[i]], share, &items[layout.ff0 + i]) && ok;
  }
  for (int32_t f = 0; f < RefFacesData.count; ++f) {
    if (!layout.in_old_ff(f)) {
      items[layout.moved(f)] = RefFacesData.items[f];
      RefFacesData.items[f] = RefFaceData{};  // moved, not freed
    }
  }
  free_ref_faces_set(&RefFacesData);
  RefFacesData.items = items;
  RefFacesData.count = count;
  return ok;
}

// The new list of a cell: each ff-face replaced by its pieces of the
// cell's side, the other faces at their new places.
std::vector<FACE_W*> new_cell_list(const CV* cv, bool report) {
  std::vector<FACE_W*> list;
  for (int i = 0; i < cv->n_fw; ++i) {
    const FACE_W* face = cv->fw[i];
    if (!layout.in_old_ff(face->fid)) {
      list.push_back(&layout.faces[layout.moved(face->fid)]);
      continue;
    }
    const int32_t f = face->fid - layout.ff0;
    const int32_t first = FF_ring_ind[f] + (face->r_cv == cv ? 0 : FF_ring_num[f]);
    for (int32_t p = first; p < first + FF_ring_num[f]; ++p) {
      if (report && layout.pieces->items[p].face.r_cv != cv)
        slv_printf("\nTest_Name: WARNING: mixing_planes_test. %s, %s(%d)\n", "/detects wrong r_cv/", kModule, 1746);
      list.push_back(&layout.faces[layout.ff0 + p]);
    }
  }
  return list;
}

int too_many_faces(BRICK* brick, void* found) {
  for (int c = 0; c < brick->n_cv; ++c)
    if (new_cell_list(&brick->cv[c], false).size() > kMaxCellFaces) *static_cast<bool*>(found) = true;
  return 1;
}

// Re-points a non-piece face's neighbours at the new array, dropping its
// ff neighbours.
void relink_neighbours(FACE_W* face) {
  int8_t kept = 0;
  for (int i = 0; i < static_cast<uint8_t>(face->n_nb); ++i) {
    const FACE_W* nb = face->nb_fw[i];
    if (nb == nullptr || nb->is_ff()) continue;
    if (!report_assertion(!layout.in_old_ff(nb->fid), kModule, 1663, nullptr)) continue;
    face->nb_fw[kept++] = &layout.faces[layout.moved(nb->fid)];
  }
  face->n_nb = kept;
}

bool pieces_fit_cells() {
  bool found = false;
  scan_mesh(too_many_faces, &found, SCAN_LEAVES);
  if (found) mesh_printf("ERROR: %s(%d): a cell would list more than %d w-faces.\n", kModule, 1746,
                         static_cast<int>(kMaxCellFaces));
  return !found;
}

}  // namespace

int update_cell_fw_lists(BRICK* brick, void*) {
  for (int c = 0; c < brick->n_cv; ++c) {
    CV* cv = &brick->cv[c];
    if (cv->n_fw == 0) continue;
    const std::vector<FACE_W*> list = new_cell_list(cv, true);
    auto* faces = static_cast<FACE_W**>(
        m_calloc(static_cast<uint32_t>(list.size()) + 1, sizeof(FACE_W*), mem__3d_rs_rings__cv_fw));
    if (faces == nullptr) return 0;
    std::copy(list.begin(), list.end(), faces);
    free_cv_face_list(&cv->fw);
    cv->fw = faces;
    cv->n_fw = static_cast<uint8_t>(list.size());
  }
  return 1;
}

int set_ff_faces_to_mesh(SRingPieceList* pieces) {
  layout = Layout{};
  layout.ff0 = fw_kind_start(FW_KIND_FF);
  layout.n_old = fw_kind_count(FW_KIND_FF);
  layout.n_new = pieces->count;
  layout.pieces = pieces;
  // The faces were cut in the order of the walks, not of their indices.
  layout.uncut.assign(static_cast<size_t>(layout.n_new), -1);
  for (int32_t f = 0; f < layout.n_old; ++f)
    for (int32_t p = FF_ring_ind[f]; p < FF_ring_ind[f] + 2 * FF_ring_num[f] && p < layout.n_new; ++p)
      layout.uncut[static_cast<size_t>(p)] = f;
  if (std::find(layout.uncut.begin(), layout.uncut.end(), -1) != layout.uncut.end()) return 0;
  const int32_t total = nFw_total + layout.n_new - layout.n_old;
  layout.faces = static_cast<FACE_W*>(m_calloc(static_cast<uint32_t>(total), sizeof(FACE_W), mem__3d_rs_rings__Fw_total));
  if (layout.faces == nullptr || !pieces_fit_cells()) {
    m_free(&layout.faces);
    return 0;
  }
  // The edge arrays hold the cut faces only (the ff faces among them).
  const int32_t cut_faces = fw_cut_face_count();
  if (!move_per_face(&Sedg_fw, 12, cut_faces, mem__3d_rs_rings__Sedg_fw, piece_sedg) ||
      !move_per_face(&Ntyp_fw, 12, cut_faces, mem__3d_rs_rings__Ntyp_fw, piece_ntyp) ||
      !move_per_face(&fw_WType, 1, nFw_total, mem__3d_rs_rings__Fw_total, piece_wtype) || !move_ref_faces() ||
      !scan_mesh(update_cell_fw_lists, nullptr, SCAN_LEAVES)) {
    mesh_printf("ERROR: %s(%d): memory allocation failed\n", kModule, 1800);
    return 0;
  }
  m_free(&nRing_ff);
  nRing_ff = static_cast<int32_t*>(
      m_calloc(static_cast<uint32_t>(std::max(layout.n_new, 1)), sizeof(int32_t), mem__3d_rs_rings__nRing_ff));
  for (int32_t f = 0; f < nFw_total; ++f) {
    if (layout.in_old_ff(f)) {
      m_free(&Fw_total[f].nb_fw);
      continue;
    }
    layout.faces[layout.moved(f)] = Fw_total[f];
  }
  for (int32_t i = 0; i < layout.n_new; ++i) {
    FACE_W& face = layout.faces[layout.ff0 + i];
    face = pieces->items[i].face;
    report_assertion(face.area > 0.0, kModule, 1835, nullptr);
    face.nb_fw = nullptr;  // pieces get no neighbour list
    face.n_nb = 0;
    if (nRing_ff != nullptr) nRing_ff[i] = pieces->items[i].ring;
  }
  // Every face but the pieces is re-pointed: a d-face left with its old
  // list would point into the freed array.
  for (int32_t f = 0; f < total; ++f) {
    layout.faces[f].fid = f;
    if (f < layout.ff0 || f >= layout.ff0 + layout.n_new) relink_neighbours(&layout.faces[f]);
  }
  free_face_lists();
  m_free(&Fw_total);
  Fw_total = layout.faces;
  nFw_total = total;
  for (int kind = FW_KIND_FF + 1; kind <= FW_KIND_SE; ++kind) Fw_table[kind] += layout.n_new - layout.n_old;
  Fw_table[5 + FW_KIND_FF] = layout.n_new;
  make_Face_fs_fw();
  make_Face_sw_ss();
  make_Face_fo_frw();
  layout = Layout{};
  return 1;
}
