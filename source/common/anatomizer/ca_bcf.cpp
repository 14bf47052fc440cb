// The boundary-cell-face collection (see the header).
#include "common/anatomizer/ca_bcf.h"

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/properties/v_frame_utils.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_terminal.h"

namespace {

const char kSource[] = "source/common.src/ca_bcf";

// Solver notice flag that tells the host the model is not periodic.
constexpr int32_t kNoticeNotPeriodic = 18;

// Type codes by kind (fluid/solid, fluid/fluid, solid/solid) and side code:
//                              cut  U-shaped  brick side (+ side / 2)
constexpr int8_t kTypeCut[3] = {0, 2, 1};
constexpr int8_t kTypeU[3] = {4, 6, 5};
constexpr int8_t kTypeSide[3] = {30, 50, 40};

// A count of zero or less gives null without a request, so a null result means failure only where
// the count was positive; bcf_allocate tests for exactly that.
template <class T>
T* alloc_array(int32_t count, int32_t tag) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
}

// Unequal signs always give fluid/solid. Equal signs give solid/solid when negative and
// fluid/fluid otherwise, so the order of the two arguments does not matter.
int inner_kind(int32_t sign0, int32_t sign1) {
  if (sign0 != sign1) return BCF_KIND_FS;
  return sign0 < 0 ? BCF_KIND_SS : BCF_KIND_FF;
}

// The tables are indexed by kind, so their columns must keep the order of the BCF_KIND values. A
// brick side adds its axis: a fluid/fluid face on side 3 gets 50 + 3 / 2 = 51.
int8_t type_code(int kind, int side_code) {
  if (side_code == BCF_SIDE_CUT) return kTypeCut[kind];
  if (side_code == BCF_SIDE_U) return kTypeU[kind];
  return static_cast<int8_t>(kTypeSide[kind] + side_code / 2);
}

// Takes the next index of a kind; the record in pass 1, else null.
FACE_W* take_w_face(CBcf* bcf, int fill, int kind, int8_t type) {
  FACE_W* face = nullptr;
  if (fill != 0) {
    // Each kind fills its own range of Fw_total. With 3 fluid/solid faces counted in pass 0, the
    // first fluid/fluid face of pass 1 gets fid 3 + 0 = 3. This needs kind_count back at zero
    // before pass 1 and kind_offset kept from bcf_allocate.
    const int32_t fid = bcf->kind_offset[kind] + bcf->kind_count[kind];
    face = &bcf->Fw_total[fid];
    face->fid = fid;
    face->type = type;
  }
  ++bcf->kind_count[kind];
  ++bcf->n_fw;
  return face;
}

void set_axis_normal(FACE_W* face, int side, double sign) {
  face->normal[0] = face->normal[1] = face->normal[2] = 0;
  face->normal[side / 2] = sign;
}

// The neighbour across a periodic side must exist: a face there without one
// means the model is not periodic. Warns, tells the host once, and answers
// false.
bool periodic_side_has_neighbour(CBcf* bcf, const CV* cv, int side) {
  // Both passes get the same answer here, so a face skipped in pass 0 is skipped in pass 1 too and
  // the counts still match the arrays.
  if (Periodic[side / 2] == 0 || cv->brick->get_neighbour(side) != nullptr) return true;
  report_warning(0, kSource, __LINE__,
                 "Attempt to construct brick/bound face on the boundary of periodicity. Model is not periodic.");
  // bcf_reset_counters leaves notice_sent alone, so the second pass repeats the warning but not
  // the notice.
  if (bcf->notice_sent == 0) {
    bcf->notice_sent = 1;
    Terminal.NotifyFlag(kNoticeNotPeriodic, 1);
  }
  return false;
}

}  // namespace

// Pointers are overwritten without being freed, so a record that still holds arrays has to go
// through bcf_free instead.
void bcf_clear(CBcf* bcf) { std::memset(bcf, 0, sizeof(*bcf)); }

// Run between the passes, after bcf_allocate has read the counts. The offsets, n_ref and the
// arrays are left alone, because pass 1 indexes with them while the counters climb from zero
// again.
void bcf_reset_counters(CBcf* bcf) {
  bcf->n_fw = 0;
  bcf->n_fa_fluid = bcf->n_fa_solid = 0;
  for (int32_t& c : bcf->kind_count) c = 0;
  bcf->n_brick_side = bcf->n_thin = 0;
  bcf->n_cv_fluid = bcf->n_cv_solid = 0;
}

int bcf_allocate(CBcf* bcf) {
  int32_t sum = 0;
  // Running sums turn the counts into start indices: counts 3, 2, 1, 4, 0 give offsets 0, 3, 5, 6,
  // 10 and a sum of 10, which must equal n_fw because take_w_face raises both together.
  for (int k = 0; k < BCF_KIND_COUNT; ++k) {
    bcf->kind_offset[k] = sum;
    sum += bcf->kind_count[k];
  }
  report_assertion(sum == bcf->n_fw, kSource, __LINE__, nullptr);
  bcf->cv_offset_fluid = 0;
  bcf->cv_offset_solid = bcf->n_cv_fluid;
  const int32_t nf = bcf->n_fa_fluid, ns = bcf->n_fa_solid, inner = bcf_inner_faces(*bcf);
  bcf->Fa_total = alloc_array<FACE_A>(nf, mem__ca_bcf__Fa_total);
  bcf->Fa_S_tmp = alloc_array<double>(nf, mem__ca_bcf__Fa_S_tmp);
  bcf->Fa_axis_tmp = alloc_array<uint8_t>(nf, mem__ca_bcf__Fa_axis_tmp);
  bcf->Fa_s_total = alloc_array<FACE_A>(ns, mem__ca_bcf__Fa_s_total);
  bcf->Fa_s_S_tmp = alloc_array<double>(ns, mem__ca_bcf__Fa_s_S_tmp);
  bcf->Fa_s_axis_tmp = alloc_array<uint8_t>(ns, mem__ca_bcf__Fa_s_axis_tmp);
  bcf->Fw_total = alloc_array<FACE_W>(bcf->n_fw, mem__ca_bcf__Fw_total);
  bcf->Sedg_fw = alloc_array<double>(BCF_EDGE_VALUES * inner, mem__ca_bcf__Sedg_fw);
  bcf->Ntyp_fw = alloc_array<int8_t>(BCF_EDGE_VALUES * inner, mem__ca_bcf__Ntyp_fw);
  bcf->CV_geom = alloc_array<int32_t>(bcf->n_cv_fluid + bcf->n_cv_solid, mem__ca_bcf__CV_geom);
  bcf->RefFacesData = alloc_array<SRefFacesData>(inner, mem__ca_bcf__RefFacesData);
  // Kept apart from kind_count, which starts again from zero in pass 1. It bounds the edge data in
  // bcf_attach_w_face_data and the reference lists in bcf_free.
  bcf->n_ref = inner;
  bcf->RR_cpt = alloc_array<float>(BCF_RR_VALUES * bcf->kind_count[BCF_KIND_FS], mem__ca_bcf__RR_cpt);
  const int32_t n_ss = bcf->kind_count[BCF_KIND_SS];
  bcf->lambda_v_projections_cpt = alloc_array<uint8_t>(n_ss, mem__ca_bcf__lambda_v_projections_cpt);
  // The allocation is zeroed, so the initial value 255 has to be written explicitly.
  if (bcf->lambda_v_projections_cpt != nullptr) std::memset(bcf->lambda_v_projections_cpt, 255, static_cast<size_t>(n_ss));
  // An array with no items is null by design, so each pointer is tested only when its count is
  // positive. On failure the arrays already obtained stay in the record for bcf_free to release.
  const bool missing = (nf > 0 && (bcf->Fa_total == nullptr || bcf->Fa_S_tmp == nullptr || bcf->Fa_axis_tmp == nullptr)) ||
                       (ns > 0 && (bcf->Fa_s_total == nullptr || bcf->Fa_s_S_tmp == nullptr || bcf->Fa_s_axis_tmp == nullptr)) ||
                       (bcf->n_fw > 0 && bcf->Fw_total == nullptr) ||
                       (inner > 0 && (bcf->Sedg_fw == nullptr || bcf->Ntyp_fw == nullptr || bcf->RefFacesData == nullptr)) ||
                       (bcf->n_cv_fluid + bcf->n_cv_solid > 0 && bcf->CV_geom == nullptr) ||
                       (bcf->kind_count[BCF_KIND_FS] > 0 && bcf->RR_cpt == nullptr) ||
                       (n_ss > 0 && bcf->lambda_v_projections_cpt == nullptr);
  return missing ? 0 : 1;
}

void bcf_free(CBcf* bcf) {
  // The lists inside each entry are reached only through RefFacesData, so they go before the array
  // itself.
  for (int32_t i = 0; i < bcf->n_ref && bcf->RefFacesData != nullptr; ++i) {
    m_free(&bcf->RefFacesData[i].ind);
    m_free(&bcf->RefFacesData[i].ds);
  }
  m_free(&bcf->RefFacesData);
  m_free(&bcf->CV_geom);
  m_free(&bcf->Fa_total);
  m_free(&bcf->Fa_s_total);
  m_free(&bcf->Fa_S_tmp);
  m_free(&bcf->Fa_s_S_tmp);
  m_free(&bcf->Fa_axis_tmp);
  m_free(&bcf->Fa_s_axis_tmp);
  m_free(&bcf->Fw_total);
  m_free(&bcf->Sedg_fw);
  m_free(&bcf->Ntyp_fw);
  m_free(&bcf->RR_cpt);
  m_free(&bcf->lambda_v_projections_cpt);
  bcf_clear(bcf);
}

// The sign of the geometry selects both the counter and the set of three parallel arrays; area and
// axis are stored at the same index as the face. In pass 0 only the counter moves, as the arrays
// do not exist yet.
void bcf_add_a_face(CBcf* bcf, int fill, int side, double area, CV* cv, CV* nb, int32_t geometry) {
  const bool solid = get_geometry_sign(geometry) < 0;
  int32_t& count = solid ? bcf->n_fa_solid : bcf->n_fa_fluid;
  if (fill != 0) {
    FACE_A& face = (solid ? bcf->Fa_s_total : bcf->Fa_total)[count];
    // On an even side the neighbour becomes cv0, on an odd side cv does. bcf_fa_side_of_cv relies
    // on this to recover the side: for side 2, cv is cv1 and gets 2 * 1 + 0 = 2; for side 3 it is
    // cv0 and gets 3.
    const bool low_side = side % 2 == 0;
    face.cv0 = low_side ? nb : cv;
    face.cv1 = low_side ? cv : nb;
    (solid ? bcf->Fa_s_S_tmp : bcf->Fa_S_tmp)[count] = area;
    (solid ? bcf->Fa_s_axis_tmp : bcf->Fa_axis_tmp)[count] = static_cast<uint8_t>(side / 2);
  }
  ++count;
}

// The counters move in both passes, and a cut surface raises neither n_brick_side nor n_thin. In
// pass 1 the caller still has to fill in the cvs, normal, area and centre.
FACE_W* bcf_classify_w_face(CBcf* bcf, int fill, int32_t sign0, int32_t sign1, int side_code) {
  const int kind = inner_kind(sign0, sign1);
  FACE_W* face = take_w_face(bcf, fill, kind, type_code(kind, side_code));
  if (side_code >= 0 && side_code <= 5) ++bcf->n_brick_side;
  if (side_code == BCF_SIDE_U) ++bcf->n_thin;
  return face;
}

void bcf_add_brick_side_w_face(CBcf* bcf, int fill, int side, double area, CV* cv, CV* nb, int32_t g_cv,
                               int32_t g_nb, const double centre[3], CV* owner) {
  if (!periodic_side_has_neighbour(bcf, cv, side)) return;
  FACE_W* face = bcf_classify_w_face(bcf, fill, get_geometry_sign(g_cv), get_geometry_sign(g_nb), side);
  if (face == nullptr) return;
  const bool even = side % 2 == 0;
  // The cv with the larger geometry index becomes l_cv, and on a tie the neighbour does. The
  // normal points from l_cv to r_cv: on side 4 with g_cv 3 and g_nb 7, l_cv is the neighbour and
  // the normal is (0, 0, 1); with the indices exchanged it is (0, 0, -1).
  if (g_nb >= g_cv) {
    face->l_cv = nb;
    face->r_cv = cv;
    set_axis_normal(face, side, even ? 1.0 : -1.0);
  } else {
    face->l_cv = cv;
    face->r_cv = nb;
    set_axis_normal(face, side, even ? -1.0 : 1.0);
  }
  face->area = area;
  for (int k = 0; k < 3; ++k) face->crd[k] = centre[k];
  // Null data writes zeros for all twelve edge values and states of this face.
  bcf_attach_w_face_data(bcf, face, nullptr, nullptr);
  face->owner = owner;
}

// The missing outer cv is null: a solid cell sits in l_cv, a fluid cell in r_cv. Boundary kinds
// come after the first three, so their fid is at least n_ref and bcf_attach_w_face_data ignores
// them.
FACE_W* bcf_add_boundary_w_face(CBcf* bcf, int fill, CV* cv, int side, double area, const double centre[3]) {
  const bool solid = cv->is_solid();
  FACE_W* face = take_w_face(bcf, fill, solid ? BCF_KIND_SE : BCF_KIND_FE,
                             static_cast<int8_t>((solid ? FW_SE : FW_FE) + side));
  if (face == nullptr) return nullptr;
  const bool even = side % 2 == 0;
  face->l_cv = solid ? cv : nullptr;
  face->r_cv = solid ? nullptr : cv;
  // The normal again runs from the l side to the r side, which is into a fluid cell and out of a
  // solid one. On side 0 that is +1 for fluid and -1 for solid.
  set_axis_normal(face, side, (even != solid) ? 1.0 : -1.0);
  face->area = area;
  for (int k = 0; k < 3; ++k) face->crd[k] = centre[k];
  return face;
}

void bcf_attach_w_face_data(CBcf* bcf, const FACE_W* face, const double* edge_data, const uint8_t* edge_states) {
  // The arrays hold every face of the first three kinds (n_ref, sized by
  // pass 0). The running counts of pass 1 would be too small a bound: a
  // fluid/fluid face met before the last fluid/solid one would lose its
  // edge data, and with it its neighbours.
  if (face->fid < 0 || face->fid >= bcf->n_ref) return;
  // Each face owns twelve consecutive entries: fid 4 uses 48 to 59 in both arrays.
  double* d = &bcf->Sedg_fw[BCF_EDGE_VALUES * face->fid];
  int8_t* s = &bcf->Ntyp_fw[BCF_EDGE_VALUES * face->fid];
  for (int k = 0; k < BCF_EDGE_VALUES; ++k) {
    d[k] = edge_data != nullptr ? edge_data[k] : 0.0;
    s[k] = edge_states != nullptr ? static_cast<int8_t>(edge_states[k]) : int8_t{0};
  }
}

// ---- a-face lists of a cv ----
int bcf_fa_side_of_cv(const FACE_A* face, int axis, const CV* cv) { return 2 * axis + (face->cv0 == cv ? 1 : 0); }

// The axis comes through a callback because it is kept in an array parallel to the faces, not in
// the face's own cv pair.
void cv_sort_fa_by_side(CV* cv, int (*axis_of)(const FACE_A* face)) {
  const int n = cv->n_fa();
  // A stable counting sort: at most 250 faces and six sides.
  FACE_A* sorted[256];
  int at = 0;
  for (int s = 0; s < 6; ++s) {
    for (int i = 0; i < n; ++i) {
      FACE_A* f = cv->fa[i];
      if (bcf_fa_side_of_cv(f, axis_of(f), cv) == s) sorted[at++] = f;
    }
    // The end of one group is the start of the next: two faces on side 0 and one on side 1 give
    // side_start 0, 2, 3, 3, 3, 3, 3.
    cv->side_start[s + 1] = static_cast<uint8_t>(at);
  }
  cv->side_start[0] = 0;
  report_assertion(at == n, kSource, __LINE__, nullptr);
  // Copied back only now, since the loops above read cv->fa for every side.
  for (int i = 0; i < at && i < n; ++i) cv->fa[i] = sorted[i];
}

void cv_remove_fa(CV* cv, FACE_A* face, int (*axis_of)(const FACE_A* face)) {
  const int n = cv->n_fa();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    // The list is compacted in place, which keeps the order of the rest. If the face is not
    // listed, nothing has changed and the function returns early.
    if (cv->fa[i] != face) cv->fa[kept++] = cv->fa[i];
  }
  if (kept == n) return;
  if (kept == 0) free_cv_face_list(&cv->fa);
  // The new end of the list is set before sorting, which then rebuilds the group ends.
  cv->side_start[6] = static_cast<uint8_t>(kept);
  if (kept > 0) cv_sort_fa_by_side(cv, axis_of);
}
