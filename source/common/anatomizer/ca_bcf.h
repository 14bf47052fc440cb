// The boundary-cell-face collection: the a-faces between cvs of
// neighbouring bricks (a fluid and a solid array) and the w-faces (one
// array ordered by kind) that the topology builder gathers in two passes
// over the mesh. Pass 0 (fill 0) only counts; Allocate then sizes every
// array; pass 1 (fill 1) writes each face at its final index. The mesh core
// takes the arrays over when the builder publishes them.
//
// Fw_total is ordered by kind: fluid/solid, fluid/fluid, solid/solid, the
// domain-boundary faces of fluid cvs, then those of solid cvs. The per-face
// data (edge data, edge states, reference faces) exist for the first three
// kinds only.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"

// W-face kinds in their order in Fw_total.
enum : int {
  BCF_KIND_FS = 0, BCF_KIND_FF = 1, BCF_KIND_SS = 2, BCF_KIND_FE = 3, BCF_KIND_SE = 4,
  BCF_KIND_COUNT = 5
};

// Side code of a w-face inside a brick: a cut surface, or a U-shaped face.
inline constexpr int BCF_SIDE_CUT = -1;
inline constexpr int BCF_SIDE_U = -2;

// Values of the twelve edge states and doubles per w-face.
inline constexpr int BCF_EDGE_VALUES = 12;
// Single-precision curvature values per fluid/solid w-face.
inline constexpr int BCF_RR_VALUES = 5;

struct CBcf {
  int32_t n_cv_fluid;      // count in pass 0, running index in pass 1
  int32_t n_cv_solid;
  int32_t cv_offset_fluid;  // 0
  int32_t cv_offset_solid;  // the number of fluid cvs
  int32_t* CV_geom;         // geometry index per global cv number
  int32_t n_fa_fluid;
  int32_t n_fa_solid;
  FACE_A* Fa_total;
  FACE_A* Fa_s_total;
  double* Fa_S_tmp;
  double* Fa_s_S_tmp;
  uint8_t* Fa_axis_tmp;
  uint8_t* Fa_s_axis_tmp;
  int32_t n_fw;
  FACE_W* Fw_total;
  int32_t kind_count[BCF_KIND_COUNT];
  int32_t n_brick_side;     // w-faces on a brick side (side code 0..5)
  int32_t n_thin;           // w-faces of side code -2
  int32_t kind_offset[BCF_KIND_COUNT];
  double* Sedg_fw;          // 12 per w-face of the first three kinds
  int8_t* Ntyp_fw;          // 12 per w-face of the first three kinds
  SRefFacesData* RefFacesData;  // one per w-face of the first three kinds
  int32_t n_ref;
  float* RR_cpt;            // 5 per fluid/solid w-face
  uint8_t* lambda_v_projections_cpt;  // 1 per solid/solid w-face, 255 at first
  int32_t notice_sent;      // the periodicity notice went out
};

// W-faces of the first three kinds: those that carry per-face data.
inline int32_t bcf_inner_faces(const CBcf& bcf) {
  return bcf.kind_count[BCF_KIND_FS] + bcf.kind_count[BCF_KIND_FF] + bcf.kind_count[BCF_KIND_SS];
}

void bcf_clear(CBcf* bcf);
void bcf_reset_counters(CBcf* bcf);
// Sizes every array from the counts of pass 0 (zeroed, only for a nonzero
// count); 0 when the memory ran out.
int bcf_allocate(CBcf* bcf);
// Frees whatever arrays the record still holds and clears it.
void bcf_free(CBcf* bcf);

// One a-face of `cv` across `side` with the cv `nb` of the neighbouring
// brick; solid when `geometry` is negative-signed.
void bcf_add_a_face(CBcf* bcf, int fill, int side, double area, CV* cv, CV* nb, int32_t geometry);
// Takes the next index of the face's kind; in pass 1 returns the record
// with its fid and type code written, else null.
FACE_W* bcf_classify_w_face(CBcf* bcf, int fill, int32_t sign0, int32_t sign1, int side_code);
// A w-face on brick side `side` between `cv` and the cv `nb` across it.
void bcf_add_brick_side_w_face(CBcf* bcf, int fill, int side, double area, CV* cv, CV* nb, int32_t g_cv,
                               int32_t g_nb, const double centre[3], CV* owner);
FACE_W* bcf_add_boundary_w_face(CBcf* bcf, int fill, CV* cv, int side, double area, const double centre[3]);
// Copies (or zeroes, for null) the face's edge data and edge states.
void bcf_attach_w_face_data(CBcf* bcf, const FACE_W* face, const double* edge_data, const uint8_t* edge_states);

// The a-face side of `face` as seen from `cv`: 2 axis + 1 when the cv is
// the face's cv0, 2 axis when it is its cv1.
int bcf_fa_side_of_cv(const FACE_A* face, int axis, const CV* cv);
// Orders the cv's a-face list by side 0..5 and records the group ends.
// `axis_of` gives a face's axis.
void cv_sort_fa_by_side(CV* cv, int (*axis_of)(const FACE_A* face));
// Removes one a-face from the cv's list (kept sorted by side).
void cv_remove_fa(CV* cv, FACE_A* face, int (*axis_of)(const FACE_A* face));
