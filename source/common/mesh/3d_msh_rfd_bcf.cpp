// The conversion of the cut mesh into the boundary-cell-face structure.
// See 3d_msh_rfd_bcf.h.
//
// The count pass (mode 0) and the fill pass (mode 1) must see the same
// bricks in the same order; every slot the fill pass writes is checked
// against what the count pass reserved, and any disagreement makes the
// conversion fail instead of writing past an array.
#include "common/mesh/3d_msh_rfd_bcf.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/anatomizer/ff_inertia_center.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_mesh_2.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/bucket_permute.h"
#include "common/mesh/cv_face_blocks.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/huge_blocks.h"
#include "common/runtime/m_alloc.h"

SRefFacesSet RefFacesData;
SRefFacesSet RefFacesData_Rad;
uint8_t* Fa_axis_tmp = nullptr;
uint8_t* Fa_s_axis_tmp = nullptr;
double* V_bad_cv = nullptr;
int32_t nV_bad_cv = 0;
double* S0_fw = nullptr;
uint8_t* lambda_v_projections_cpt = nullptr;
int32_t MaxMrCount = 0;

namespace {

const char kModule[] = "3d_msh_rfd_bcf";
const char kRule[] = "/-----------------------------------------------------------/\n";

// The four children of a refined neighbour that touch side k of a brick.
const int kTouchingChildren[6][4] = {{1, 3, 5, 7}, {0, 2, 4, 6}, {2, 3, 6, 7},
                                     {0, 1, 4, 5}, {4, 5, 6, 7}, {0, 1, 2, 3}};

inline int opposite(int side) { return side ^ 1; }

// A partial volume's side fraction must be in (0, 1] to carry a face.
inline bool open_side(double f) { return f > 0.0 && f <= 1.0; }

// The state of the three passes.
struct SBcfPass {
  MF mf{};
  MF nb_mf{};
  int32_t fw_count[5] = {};  // per kind: counted (mode 0) or filled (mode 1)
  int32_t bb_count = 0;
  int32_t fa_count[2] = {};  // fluid, solid a-faces
  int32_t cv_count[2] = {};  // fluid, solid cvs
  int32_t vbad_offset = 0;
  bool fault = false;        // a structural check fired
};
SBcfPass Pass;
bool LastFault = false;

// Reports a failed structural check and remembers it.
bool require(bool ok, int line, const char* message = nullptr) {
  if (!ok) {
    report_assertion(0, kModule, line, message);
    Pass.fault = true;
  }
  return ok;
}

int kind_of_types(int16_t a, int16_t b) {
  if (a >= 0 && b >= 0) return FW_KIND_FF;
  return (a < 0 && b < 0) ? FW_KIND_SS : FW_KIND_FS;
}

int8_t code_of_kind(int kind) {
  return kind == FW_KIND_FF ? FW_FF : (kind == FW_KIND_SS ? FW_SS : FW_FS);
}

int8_t bb_code_of_kind(int kind, int axis) {
  const int base = kind == FW_KIND_FF ? FW_BB_FF : (kind == FW_KIND_SS ? FW_BB_SS : FW_BB_FS);
  return static_cast<int8_t>(base + axis);
}

// Loads a work record from a brick and derives types, sides and cv numbers.
void load_work(MF* mf, const BRICK* brick, int partial) {
  mf_load_brick(mf, brick, partial);
  mf_set_types(mf);
  mf_split_sides(mf);
  mf_number_cvs(mf);
}

CV* cv_of(BRICK* brick, const MF& mf, int32_t j) { return &brick->cv[mf.bi[j]]; }

// ---- slots ----
// The next w-face of a kind in the fill pass, or null past the count.
FACE_W* next_fw(int kind) {
  const int32_t k = Pass.fw_count[kind]++;
  if (!require(k < fw_kind_count(kind), 3250, "W-face count differs between passes.")) return nullptr;
  FACE_W* f = &Fw_total[fw_kind_start(kind) + k];
  std::memset(f, 0, sizeof(FACE_W));
  f->fid = fw_kind_start(kind) + k;
  return f;
}

// Adds a face to the first free slot of a cv's w-face list.
void push_fw(CV* cv, FACE_W* face) {
  for (int k = 0; k < cv->n_fw; ++k) {
    if (cv->fw[k] == nullptr) {
      cv->fw[k] = face;
      return;
    }
  }
  require(false, __LINE__, "No free w-face slot.");
}

// Adds an a-face to the first free slot of a cv's side.
void push_fa(CV* cv, int side, FACE_A* face) {
  for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
    if (cv->fa[k] == nullptr) {
      cv->fa[k] = face;
      return;
    }
  }
  require(false, __LINE__, "No free a-face slot.");
}

// Counts one more slot in a per-cv uint8 counter.
void count_slot(uint8_t* counter) {
  if (require(*counter < 255, __LINE__, "Too many faces for one cv.")) ++*counter;
}

// ---- the face builders ----
struct SBrickCtx {
  BRICK* brick;
  int mode;
  double sizes[3];
};

// The cut face between partial volumes i and i + 1.
void make_cut_face(const SBrickCtx& b, int32_t i, const double A[6]) {
  const MF& mf = Pass.mf;
  const int kind = kind_of_types(mf.mcv[i].type, mf.mcv[i + 1].type);
  CV* upper = cv_of(b.brick, mf, i);
  CV* lower = cv_of(b.brick, mf, i + 1);
  if (b.mode == 0) {
    ++Pass.fw_count[kind];
    count_slot(&upper->n_fw);
    count_slot(&lower->n_fw);
    return;
  }
  FACE_W* f = next_fw(kind);
  if (f == nullptr) return;
  const double* s = b.sizes;
  const double a[3] = {(A[1] - A[0]) * s[1] * s[2], (A[3] - A[2]) * s[2] * s[0],
                       (A[5] - A[4]) * s[0] * s[1]};
  f->type = code_of_kind(kind);
  f->area = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  for (int k = 0; k < 3; ++k) f->normal[k] = f->area > 1e-40 ? a[k] / f->area : 0.0;
  f->l_cv = lower;
  f->r_cv = upper;
  const MFW& item = mf.mfw[i];
  if (b.brick->state > BRICK_PARTIAL) {
    double bounds[6];
    b.brick->get_bounds(bounds);
    calc_cut_center(bounds, item.normal, item.dist, f->crd);
  }
  std::memcpy(&Sedg_fw[12 * static_cast<int64_t>(f->fid)], item.edge, sizeof item.edge);
  std::memcpy(&Ntyp_fw[12 * static_cast<int64_t>(f->fid)], item.edge_state, sizeof item.edge_state);
  RefFacesData.items[f->fid].CopyNonzero(item.rf);
  push_fw(upper, f);
  push_fw(lower, f);
}

// A w-face on the domain boundary.
void make_boundary_face(const SBrickCtx& b, CV* cv, bool fluid, int side, double f) {
  const int kind = fluid ? FW_KIND_FE : FW_KIND_SE;
  if (b.mode == 0) {
    ++Pass.fw_count[kind];
    count_slot(&cv->n_fw);
    return;
  }
  FACE_W* face = next_fw(kind);
  if (face == nullptr) return;
  const double sign = (side % 2 == 0) ? 1.0 : -1.0;
  face->type = static_cast<int8_t>((fluid ? FW_FE : FW_SE) + side);
  face->normal[side / 2] = fluid ? sign : -sign;
  face->l_cv = fluid ? nullptr : cv;
  face->r_cv = fluid ? cv : nullptr;
  face->area = f;
  push_fw(cv, face);
}

// The a-face that the brick across a low side created with `cv` as cv1.
FACE_A* find_low_side_face(const CV* other, int other_side, const CV* cv, bool other_finer) {
  const int n = other->side_start[other_side + 1] - other->side_start[other_side];
  if (other_finer) {
    if (!require(n == 1, 355) || !require(other->fa[other->side_start[other_side]]->cv1 == cv, 357)) {
      return nullptr;
    }
    return other->fa[other->side_start[other_side]];
  }
  if (!require(n > 0, 250)) return nullptr;
  for (int k = other->side_start[other_side]; k < other->side_start[other_side + 1]; ++k) {
    if (other->fa[k] != nullptr && other->fa[k]->cv1 == cv) return other->fa[k];
  }
  require(false, 262);
  return nullptr;
}

// One a-face between `cv` (side k) and `other`, the fraction given for a high side.
void make_a_face(const SBrickCtx& b, CV* cv, int side, CV* other, double fraction, bool periodic,
                 bool other_finer) {
  const bool solid = cv->is_solid();
  if (b.mode == 0) {
    count_slot(&cv->side_start[side]);
    if (side % 2 == 1) ++Pass.fa_count[solid ? 1 : 0];
    return;
  }
  if (side % 2 == 1) {
    if (b.mode != 1) return;
    SFaceASet& set = solid ? Fa_solid : Fa_fluid;
    const int32_t index = Pass.fa_count[solid ? 1 : 0]++;
    if (!require(index < set.count, 3250, "A-face count differs between passes.")) return;
    FACE_A* face = &set.faces[index];
    face->cv0 = cv;
    face->cv1 = other;
    (solid ? Fa_s_S_tmp : Fa_S_tmp)[index] = fraction;
    (solid ? Fa_s_axis_tmp : Fa_axis_tmp)[index] = static_cast<uint8_t>(side / 2);
    push_fa(cv, side, face);
    return;
  }
  if ((b.mode == 1) == periodic) return;  // mode 1: regular low sides; mode 2: periodic ones
  FACE_A* face = find_low_side_face(other, opposite(side), cv, other_finer);
  if (face != nullptr) push_fa(cv, side, face);
}

// A-faces of partial volume i with the matching partial volumes of one brick across side k.
void a_faces_with(const SBrickCtx& b, int32_t i, int side, BRICK* other, bool other_finer,
                  bool periodic) {
  if (!require(other->is_leaf(), __LINE__, "Neighbour more than one level finer.")) return;
  MF& nb = Pass.nb_mf;
  load_work(&nb, other, 1);
  const MCV& pv = Pass.mf.mcv[i];
  CV* cv = cv_of(b.brick, Pass.mf, i);
  for (int32_t j = 0; j < nb.n_pv; ++j) {
    const double g = nb.mcv[j].side[opposite(side)];
    if (nb.mcv[j].gi != pv.gi || !open_side(g)) continue;
    make_a_face(b, cv, side, cv_of(other, nb, j), other_finer ? g : pv.side[side], periodic,
                other_finer);
  }
}

}  // namespace

// ---- bb-faces ----
namespace {

// The partial volume of the other brick that faces partial volume j on
// side k where no a-face joins them; -1 for none.
int32_t find_partial_across_side(const MF& mf, int32_t j, int side, const MF& other) {
  if (std::fabs(mf.mcv[j].side[side]) < 1e-4) return -1;
  auto match = [&](int32_t gi) {
    for (int32_t m = 0; m < other.n_pv; ++m) {
      if (other.mcv[m].gi == gi && other.mcv[m].side[opposite(side)] > 0.0) return m;
    }
    return int32_t{-1};
  };
  if (match(mf.mcv[j].gi) >= 0) return -1;
  for (int32_t d = 1; d < mf.n_pv; ++d) {
    for (int32_t c : {j + d, j - d}) {
      if (c < 0 || c >= mf.n_pv || mf.mcv[c].side[side] <= 0.0) continue;
      return match(mf.mcv[c].gi);
    }
  }
  return -1;
}

// A bb-face of partial volume i towards a coarser brick across side k.
void make_bb_face_to_coarser(const SBrickCtx& b, int32_t i, int side, BRICK* coarse) {
  MF& nb = Pass.nb_mf;
  load_work(&nb, coarse, 1);
  const int32_t m = find_partial_across_side(Pass.mf, i, side, nb);
  if (m < 0) return;
  const MCV& pv = Pass.mf.mcv[i];
  const int kind = kind_of_types(pv.type, nb.mcv[m].type);
  CV* cv = cv_of(b.brick, Pass.mf, i);
  ++Pass.bb_count;
  if (b.mode == 0) {
    ++Pass.fw_count[kind];
    count_slot(&cv->n_fw);
    return;
  }
  FACE_W* f = next_fw(kind);
  if (f == nullptr) return;
  const int a = side / 2;
  f->type = bb_code_of_kind(kind, a);
  f->area = b.sizes[(a + 1) % 3] * b.sizes[(a + 2) % 3] * pv.side[side];
  report_assertion(pv.gi != nb.mcv[m].gi, kModule, 680, nullptr);
  CV* other = cv_of(coarse, nb, m);
  const bool high = side % 2 == 1;
  if (nb.mcv[m].gi < pv.gi) {
    f->l_cv = cv;
    f->r_cv = other;
    f->normal[a] = high ? 1.0 : -1.0;
  } else {
    f->l_cv = other;
    f->r_cv = cv;
    f->normal[a] = high ? -1.0 : 1.0;
  }
  push_fw(cv, f);
}

// Reserves the slots of the bb-faces that finer bricks across side k will make.
void reserve_bb_slots(const SBrickCtx& b, int32_t i, int side, BRICK* refined) {
  CV* cv = cv_of(b.brick, Pass.mf, i);
  for (int c : kTouchingChildren[side]) {
    BRICK* child = &refined->next[c];
    if (!child->is_leaf()) continue;
    MF& nb = Pass.nb_mf;
    load_work(&nb, child, 1);
    for (int32_t j = 0; j < nb.n_pv; ++j) {
      if (find_partial_across_side(nb, j, opposite(side), Pass.mf) == i) count_slot(&cv->n_fw);
    }
  }
}

// ---- the per-brick pass ----
void side_faces(const SBrickCtx& b, int32_t i) {
  const MCV& pv = Pass.mf.mcv[i];
  CV* cv = cv_of(b.brick, Pass.mf, i);
  for (int k = 0; k < 6; ++k) {
    const double f = pv.side[k];
    if (!open_side(f)) continue;
    const int a = k / 2;
    const bool periodic = k % 2 == 0 && Periodic[a] != 0 && b.brick->position(a) == 0;
    BRICK* n = b.brick->get_neighbour_periodic(k);
    if (n == nullptr) {
      if (b.mode != 2) make_boundary_face(b, cv, pv.type >= 0, k, f);
    } else if (!n->is_leaf()) {
      for (int c : kTouchingChildren[k]) a_faces_with(b, i, k, &n->next[c], true, periodic);
    } else {
      a_faces_with(b, i, k, n, false, periodic);
    }
  }
}

void bb_faces(const SBrickCtx& b, int32_t i) {
  // An older file's mesh has no brick-boundary faces: a run on it makes none.
  if (stored_mesh_run()) return;
  for (int k = 0; k < 6; ++k) {
    BRICK* n = b.brick->get_neighbour_periodic(k);
    if (n == nullptr) continue;
    if (!n->is_leaf()) {
      if (b.mode == 0) reserve_bb_slots(b, i, k, n);
    } else if (n->level != b.brick->level) {
      make_bb_face_to_coarser(b, i, k, n);
    }
  }
}

void set_up_cv(const SBrickCtx& b, int32_t i) {
  const MCV& pv = Pass.mf.mcv[i];
  CV* cv = cv_of(b.brick, Pass.mf, i);
  cv->brick = b.brick;
  cv->flags = pv.type < 0 ? CV_SOLID : 0;
  const int solid = pv.type < 0 ? 1 : 0;
  if (b.mode == 0) {
    ++Pass.cv_count[solid];
    if (!solid) ++b.brick->n_fluid;
    return;
  }
  if (b.mode != 1) return;
  cv->number = solid ? nCV_fluid + Pass.cv_count[1]++ : Pass.cv_count[0]++;
  cv->id = cv->number;
  cv->partial = -1;
  if (require(cv->number < nCV_fluid + nCV_solid, 3250, "Cv count differs between passes.")) {
    CV_geom[cv->number] = pv.gi;
  }
}

// Volumes of the cvs of a brick whose cut could not be resolved.
void bad_cv_volumes(const SBrickCtx& b) {
  const MF& mf = Pass.mf;
  if (b.mode == 0) {
    nV_bad_cv += mf.n_pv;
    return;
  }
  if (b.mode != 1) return;
  std::vector<double> z(static_cast<size_t>(mf.n_items));
  double w = 0.0;
  for (int32_t k = 0; k < mf.n_items; ++k) {
    z[k] = calc_volume_fraction(mf.mfw[k], b.sizes);
    w += std::fabs(z[k] - (k > 0 ? z[k - 1] : 0.0));
  }
  if (mf.n_items > 0) w += std::fabs(1.0 - z[mf.n_items - 1]);
  if (w == 0.0) return;
  const double v = b.brick->get_volume();
  for (int32_t j = 0; j < mf.n_pv; ++j) {
    const double lo = j > 0 ? z[j - 1] : 0.0;
    const double hi = j < mf.n_items ? z[j] : 1.0;
    const int32_t at = Pass.vbad_offset + mf.bi[j];
    if (require(at < nV_bad_cv, __LINE__, "Bad-cv count differs between passes.")) {
      V_bad_cv[at] = std::fabs(hi - lo) * v / w;
    }
  }
  Pass.vbad_offset += mf.n_pv;
}

// Allocates a brick's cv records (mode 0).
bool alloc_brick_cvs(BRICK* brick, int32_t count) {
  free_brick_cvs(brick);
  brick->cv = static_cast<CV*>(m_calloc(static_cast<uint32_t>(count), sizeof(CV), mem__3d_msh_rfd_bcf__brick_cv));
  if (!require(brick->cv != nullptr, __LINE__, "memory allocation")) return false;
  brick->n_cv = static_cast<int16_t>(count);
  brick->n_fluid = 0;
  return true;
}

// End of a brick: per-side counts become offsets and the lists are allocated.
void finish_brick(BRICK* brick, int mode) {
  for (int c = 0; c < brick->n_cv; ++c) {
    CV* cv = &brick->cv[c];
    if (mode == 0) {
      int running = 0;
      for (int s = 0; s < 6; ++s) {
        const int n = cv->side_start[s];
        cv->side_start[s] = static_cast<uint8_t>(running);
        running += n;
      }
      if (!require(running <= 255, __LINE__, "Too many a-faces for one cv.")) running = 255;
      cv->side_start[6] = static_cast<uint8_t>(running);
      if (running > 0) cv->fa = static_cast<FACE_A**>(m_calloc(running, sizeof(FACE_A*), mem__3d_msh_rfd_bcf__cv_fa));
      if (cv->n_fw > 0) cv->fw = static_cast<FACE_W**>(m_calloc(cv->n_fw, sizeof(FACE_W*), mem__3d_msh_rfd_bcf__cv_fw));
      require((running == 0 || cv->fa != nullptr) && (cv->n_fw == 0 || cv->fw != nullptr), __LINE__,
              "memory allocation");
    }
    report_assertion(cv->side_start[0] == 0, kModule, 1240, nullptr);
    const bool single = base_brick_count() == 1 && brick->level <= 0;
    report_assertion(cv->n_fa() > 0 || symmetry_2d_setting != 0 || single, kModule, 1243, nullptr);
  }
}

}  // namespace

int bcf_brick_pass(BRICK* brick, int mode) {
  SBrickCtx b{brick, mode, {}};
  brick->get_sizes(b.sizes);
  load_work(&Pass.mf, brick, 0);
  const MF& mf = Pass.mf;
  if (mode == 0 && !alloc_brick_cvs(brick, mf.n_pv)) return 0;
  if (!require(brick->n_cv == mf.n_pv && brick->cv != nullptr, __LINE__, "Cv count differs between passes.")) {
    return 0;
  }
  if (brick->state > BRICK_PARTIAL) bad_cv_volumes(b);
  double A[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; mode != 2 && i < mf.n_pv; ++i) set_up_cv(b, i);
  for (int32_t i = 0; i < mf.n_pv; ++i) {
    for (int s = 0; s < 6; ++s) A[s] += mf.mcv[i].side[s];
    if (mode != 2 && i < mf.n_pv - 1) make_cut_face(b, i, A);
    side_faces(b, i);
    if (mode != 2) bb_faces(b, i);
  }
  finish_brick(brick, mode);
  return 1;
}

namespace {

int pass_callback(BRICK* brick, void* arg) {
  return bcf_brick_pass(brick, *static_cast<int*>(arg)) ? 1 : 0;
}

int run_pass(int mode) {
  return scan_mesh(pass_callback, &mode, SCAN_LEAVES);
}

int longest_list(BRICK* brick, void* arg) {
  if (brick->md != nullptr && brick->md->mr != nullptr && brick->md->mr->count > MaxMrCount) {
    MaxMrCount = brick->md->mr->count;
  }
  (void)arg;
  return 1;
}

template <class T>
bool alloc_zeroed(T** p, int64_t count, int32_t tag) {
  m_free(p);
  if (count <= 0) return true;
  *p = static_cast<T*>(m_calloc(static_cast<uint32_t>(count), sizeof(T), tag));
  return *p != nullptr;
}

// Allocates the arrays for the counts of the count pass.
bool alloc_structure() {
  int32_t total = 0;
  for (int k = 0; k < 5; ++k) total += Pass.fw_count[k];
  report_assertion(total == Pass.fw_count[0] + Pass.fw_count[1] + Pass.fw_count[2] + Pass.fw_count[3] +
                               Pass.fw_count[4], kModule, 3250, nullptr);
  int32_t start = 0;
  for (int k = 0; k < 5; ++k) {
    Fw_table[k] = start;
    Fw_table[5 + k] = Pass.fw_count[k];
    start += Pass.fw_count[k];
  }
  Fw_table[FW_TABLE_BB] = Pass.bb_count;
  Fw_table[FW_TABLE_U] = 0;
  nFw_total = total;
  const int32_t n_cut = Pass.fw_count[FW_KIND_FS] + Pass.fw_count[FW_KIND_FF] + Pass.fw_count[FW_KIND_SS];
  nCV_fluid = Pass.cv_count[0];
  nCV_solid = Pass.cv_count[1];
  Fa_fluid.count = Pass.fa_count[0];
  Fa_solid.count = Pass.fa_count[1];
  bool ok = alloc_zeroed(&Fa_fluid.faces, Fa_fluid.count, mem__3d_msh_rfd_bcf__Fa_total) &&
            alloc_zeroed(&Fa_solid.faces, Fa_solid.count, mem__3d_msh_rfd_bcf__Fa_s_total) &&
            alloc_zeroed(&Fa_S_tmp, Fa_fluid.count, mem__3d_msh_rfd_bcf__Fa_S_tmp) &&
            alloc_zeroed(&Fa_s_S_tmp, Fa_solid.count, mem__3d_msh_rfd_bcf__Fa_s_S_tmp) &&
            alloc_zeroed(&Fa_axis_tmp, Fa_fluid.count, mem__3d_msh_rfd_bcf__Fa_axis_tmp) &&
            alloc_zeroed(&Fa_s_axis_tmp, Fa_solid.count, mem__3d_msh_rfd_bcf__Fa_s_axis_tmp) &&
            alloc_zeroed(&Fw_total, total, mem__3d_msh_rfd_bcf__Fw_total) &&
            alloc_zeroed(&Sedg_fw, 12 * static_cast<int64_t>(n_cut), mem__3d_msh_rfd_bcf__Sedg_fw) &&
            alloc_zeroed(&Ntyp_fw, 12 * static_cast<int64_t>(n_cut), mem__3d_msh_rfd_bcf__Ntyp_fw) &&
            alloc_zeroed(&CV_geom, static_cast<int64_t>(nCV_fluid) + nCV_solid, mem__3d_msh_rfd_bcf__CV_geom) &&
            alloc_zeroed(&V_bad_cv, nV_bad_cv, mem__3d_msh_rfd_bcf__V_bad_cv) &&
            alloc_zeroed(&RefFacesData.items, n_cut, mem__3d_msh_rfd_bcf__RefFacesData);
  RefFacesData.count = RefFacesData.items != nullptr ? n_cut : 0;
  const int32_t n_ss = Pass.fw_count[FW_KIND_SS];
  ok = ok && alloc_zeroed(&lambda_v_projections_cpt, n_ss, mem__3d_msh_rfd_bcf__lambda_v_projections_cpt);
  if (ok && n_ss > 0) std::memset(lambda_v_projections_cpt, 255, static_cast<size_t>(n_ss));
  return ok;
}

void clear_pass_counts() {
  for (int32_t& c : Pass.fw_count) c = 0;
  for (int32_t& c : Pass.fa_count) c = 0;
  for (int32_t& c : Pass.cv_count) c = 0;
  Pass.bb_count = 0;
  Pass.vbad_offset = 0;
}

// Every slot the fill pass was given must have been used.
void check_fill_counts() {
  for (int k = 0; k < 5; ++k) require(Pass.fw_count[k] == fw_kind_count(k), 3250, "W-face count differs between passes.");
  require(Pass.fa_count[0] == Fa_fluid.count && Pass.fa_count[1] == Fa_solid.count, 3250,
          "A-face count differs between passes.");
  require(Pass.cv_count[0] == nCV_fluid && Pass.cv_count[1] == nCV_solid, 3250, "Cv count differs between passes.");
}

bool any_periodic() { return Periodic[0] != 0 || Periodic[1] != 0 || Periodic[2] != 0; }

}  // namespace

// The partial cvs' volumes and centres from planes placed by each cut
// face's open side area behind it (S0_fw), then the w-face centres. The
// placement leaves each placed face's plane point in `crd` relative to its
// brick's low corner; the centre computation takes `crd` as a point of the
// plane in the mesh's coordinates, so the corner is added in between.
int place_cut_cells() {
  if (S0_fw != nullptr && nFw_total > 0) {
    fw_side_area = static_cast<double*>(m_malloc(static_cast<uint32_t>(nFw_total) * sizeof(double),
                                                 mem__3d_msh_rfd_bcf__S0_fw));
    if (fw_side_area != nullptr) std::memcpy(fw_side_area, S0_fw, static_cast<size_t>(nFw_total) * sizeof(double));
  }
  const int placed = compute_inertia_centres() != 0 ? 1 : 0;
  if (!placed) mesh_printf("ERROR: %s(%d): inertia centres of the cut cells\n", kModule, __LINE__);
  for (int kind : {FW_KIND_FS, FW_KIND_FF, FW_KIND_SS}) {
    for (int32_t f = fw_kind_start(kind); f < fw_kind_start(kind) + fw_kind_count(kind); ++f) {
      FACE_W& w = Fw_total[f];
      if (w.is_bb() || S0_fw == nullptr || S0_fw[f] == 0.0 || w.get_brick()->n_cv < 2) continue;
      double b[6];
      w.get_brick()->get_bounds(b);
      for (int a = 0; a < 3; ++a) w.crd[a] += b[2 * a];
    }
  }
  calc_fw_crd_all();
  return placed;
}

void update_max_mr_count() { scan_mesh(longest_list, nullptr, SCAN_LEAVES); }

int bcf_structure_faults() { return LastFault ? 1 : 0; }

int mesh_to_bcf() {
  mesh_printf("\n%s", kRule);
  mesh_printf("MESH --> BCF  format:\n");
  free_bcf();
  Pass = SBcfPass{};
  update_max_mr_count();
  if (!mf_create(&Pass.mf, MaxMrCount, false) || !mf_create(&Pass.nb_mf, MaxMrCount, true)) {
    mf_free(&Pass.mf);
    return 0;
  }
  renumber_bricks();
  nV_bad_cv = 0;
  mesh_printf("Collecting BCF-structure...");
  run_pass(0);
  mesh_printf("OK.\n");
  mesh_printf("Allocating memory for BCF...");
  bool ok = !Pass.fault && alloc_structure();
  if (ok) {
    mesh_printf("OK.\n");
    clear_pass_counts();
    mesh_printf("Filling BCF-structure...");
    run_pass(1);
    if (any_periodic()) run_pass(2);
    check_fill_counts();
    orient_fs_faces();
    mesh_printf("OK.\n");
    conserve_bb_faces();
    collect_nb_faces();
    ref_faces_data_conservator();
    scale_face_areas();
    BCF_corrector();
    reorder_a_faces();
  }
  mf_free(&Pass.mf);
  mf_free(&Pass.nb_mf);
  ok = ok && !Pass.fault;
  LastFault = Pass.fault;
  if (!ok) {
    mesh_printf("ERROR: %s(%d): the BCF structure is inconsistent; conversion abandoned.\n", kModule, __LINE__);
    free_bcf();
    return 0;
  }
  make_CV_arr();
  make_Face_fs_fw();
  make_Face_sw_ss();
  make_Face_fo_frw();
  calc_S0_fw();
  number_partial_cvs();
  MeshStats.fa_fluid = Fa_fluid.count;
  MeshStats.fa_solid = Fa_solid.count;
  place_cut_cells();
  mesh_printf("%s", kRule);
  bcf_checksum();
  return print_solver_topology_data();
}

// ---- the later steps ----
double calc_volume_fraction(const MFW& item, const double sizes[3]) {
  const double areas[3] = {sizes[1] * sizes[2], sizes[2] * sizes[0], sizes[0] * sizes[1]};
  double moment = 0.0, s = 0.0, p = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double q_low = item.side[2 * a] * areas[a];
    const double q_high = item.side[2 * a + 1] * areas[a];
    moment += sizes[a] * q_high;
    s += item.normal[a] * (q_low - q_high);
    p += item.normal[a] * (sizes[a] / 2.0 - item.normal[a] * item.dist);
  }
  const double v = (moment + s * p) / (3.0 * sizes[0] * sizes[1] * sizes[2]);
  if (v > 1.0) return 1.0;
  return v < 1e-10 ? 1e-10 : v;
}

void orient_fs_faces() {
  const int32_t start = fw_kind_start(FW_KIND_FS);
  for (int32_t f = start; f < start + fw_kind_count(FW_KIND_FS); ++f) {
    FACE_W& w = Fw_total[f];
    if (w.l_cv == nullptr || w.r_cv == nullptr || w.l_cv->is_solid() || !w.r_cv->is_solid()) continue;
    CV* t = w.l_cv;
    w.l_cv = w.r_cv;
    w.r_cv = t;
    for (double& c : w.normal) c = -c;
  }
}

namespace {

CV* coarser_cv(const FACE_W& w) {
  if (w.l_cv == nullptr) return w.r_cv;
  if (w.r_cv == nullptr) return w.l_cv;
  return w.l_cv->brick->level < w.r_cv->brick->level ? w.l_cv : w.r_cv;
}

int check_empty_slots(BRICK* brick, void* arg) {
  for (int c = 0; c < brick->n_cv && brick->cv != nullptr; ++c) {
    const CV& cv = brick->cv[c];
    for (int k = 0; k < cv.n_fw; ++k) {
      if (cv.fw[k] != nullptr) continue;
      mesh_printf("\nTest_Name: WARNING: face_bb_test. %s, %s(%d)\n", "/Found cv->fw[...] = NULL/", kModule, 756);
      *static_cast<bool*>(arg) = true;
    }
  }
  return 1;
}

}  // namespace

void conserve_bb_faces() {
  if (Fw_table[FW_TABLE_BB] <= 0) return;
  mesh_printf("Conservating bb-faces...");
  for (int32_t f = 0; f < nFw_total; ++f) {
    if (Fw_total[f].is_bb()) push_fw(coarser_cv(Fw_total[f]), &Fw_total[f]);
  }
  bool empty = false;
  scan_mesh(check_empty_slots, &empty, SCAN_LEAVES);
  if (empty) Pass.fault = true;
  mesh_printf("OK.\n");
}

namespace {

const BRICK* finer_brick(const FACE_A& f) {
  const BRICK* b = f.cv0->brick;
  if (f.cv1 != nullptr && f.cv1->brick->level > b->level) b = f.cv1->brick;
  return b;
}

}  // namespace

void scale_face_areas() {
  for (int solid = 0; solid < 2; ++solid) {
    const SFaceASet& set = solid ? Fa_solid : Fa_fluid;
    double* area = solid ? Fa_s_S_tmp : Fa_S_tmp;
    const uint8_t* axis = solid ? Fa_s_axis_tmp : Fa_axis_tmp;
    for (int32_t i = 0; i < set.count; ++i) area[i] *= finer_brick(set.faces[i])->get_side_area(axis[i]);
  }
  for (int kind : {FW_KIND_FE, FW_KIND_SE}) {
    for (int32_t f = fw_kind_start(kind); f < fw_kind_start(kind) + fw_kind_count(kind); ++f) {
      FACE_W& w = Fw_total[f];
      const CV* cv = w.l_cv != nullptr ? w.l_cv : w.r_cv;
      w.area *= cv->brick->get_side_area(w.get_brick_side() / 2);
    }
  }
}

namespace {

int count_on_side(const CV* cv, int side) { return cv->side_start[side + 1] - cv->side_start[side]; }

// A solid a-face whose area is the side area less the fluid a-face beside it.
bool defined_by_fluid(const FACE_A& f, int axis, double area) {
  const bool cv0_finer = f.cv0->brick->level >= f.cv1->brick->level;
  const CV* fine = cv0_finer ? f.cv0 : f.cv1;
  const CV* coarse = cv0_finer ? f.cv1 : f.cv0;
  const int side = cv0_finer ? 2 * axis + 1 : 2 * axis;
  if (fine->brick->n_cv != 2 || coarse->brick->n_cv != 2) return false;
  if (fine->n_fw != 1 || count_on_side(fine, side) != 1 || fine->fw[0] == nullptr) return false;
  const CV* fluid = fine->fw[0]->r_cv;
  if (fluid == nullptr || fluid->is_solid() || count_on_side(fluid, side) != 1) return false;
  const FACE_A* fluid_face = fluid->fa[fluid->side_start[side]];
  if (fluid_face == nullptr || fluid_face->cv0 == nullptr || fluid_face->cv0->is_solid()) return false;
  const double fluid_area = Fa_S_tmp[fluid_face - Fa_fluid.faces];
  return std::fabs(fine->brick->get_side_area(axis) - fluid_area - area) < 2.220446e-16;
}

// Reorders one a-face set: per axis, partial faces first (their areas kept
// in set.area), then for solid faces those defined by fluid, then the rest.
void reorder_set(SFaceASet* set, double* area, const uint8_t* axis, bool solid, int32_t** trans) {
  const int32_t n = set->count;
  std::vector<int8_t> klass(static_cast<size_t>(n));  // 0 partial, 1 by fluid, 2 whole
  // Each face's class reads the faces and the areas only.
  parallel_items(n, [&](int64_t i) {
    const FACE_A& f = set->faces[i];
    const bool partial = area[i] != finer_brick(f)->get_side_area(axis[i]);
    int8_t k = partial ? 0 : 2;
    if (solid && partial && defined_by_fluid(f, axis[i], area[i])) k = 1;
    klass[static_cast<size_t>(i)] = k;
  });
  int32_t per[3][3] = {};
  for (int32_t i = 0; i < n; ++i) ++per[axis[i]][klass[static_cast<size_t>(i)]];
  int32_t cursor[3][3];
  int32_t start = 0;
  for (int a = 0; a < 3; ++a) {
    set->start[a] = start;
    for (int k = 0; k < 3; ++k) {
      cursor[a][k] = start;
      start += per[a][k];
    }
    set->n_area[a] = per[a][0];
    set->n_by_fluid[a] = per[a][1];
    m_free(&set->area[a]);
    if (per[a][0] > 0) {
      set->area[a] = static_cast<double*>(
          m_calloc(per[a][0], sizeof(double), solid ? mem__3d_msh_rfd_bcf__Fa_s_S : mem__3d_msh_rfd_bcf__Fa_S));
      require(set->area[a] != nullptr, __LINE__, "memory allocation");
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const int a = axis[i];
    const int32_t to = cursor[a][klass[i]]++;
    require((*trans)[i] == -1, solid ? 3101 : 2963, nullptr);
    (*trans)[i] = to;
    if (klass[i] == 0 && set->area[a] != nullptr) set->area[a][to - set->start[a]] = area[i];
  }
}

// Points every cv's a-face list into the reordered arrays.
struct SRedirect {
  FACE_A* old_fluid;
  FACE_A* old_solid;
  const int32_t* trans_fluid;
  const int32_t* trans_solid;
};

// The brick's cvs' a-face lists; the number of entries that point into
// neither set.
int32_t redirect_brick(BRICK* brick, const SRedirect& r) {
  int32_t strays = 0;
  for (int c = 0; c < brick->n_cv && brick->cv != nullptr; ++c) {
    CV& cv = brick->cv[c];
    for (int k = 0; k < cv.n_fa(); ++k) {
      FACE_A* f = cv.fa[k];
      if (f != nullptr && f >= r.old_fluid && f < r.old_fluid + Fa_fluid.count) {
        cv.fa[k] = &Fa_fluid.faces[r.trans_fluid[f - r.old_fluid]];
      } else if (f != nullptr && f >= r.old_solid && f < r.old_solid + Fa_solid.count) {
        cv.fa[k] = &Fa_solid.faces[r.trans_solid[f - r.old_solid]];
      } else {
        ++strays;
      }
    }
  }
  return strays;
}

int collect_leaf(BRICK* brick, void* arg) {
  static_cast<std::vector<BRICK*>*>(arg)->push_back(brick);
  return 1;
}

// Every leaf's lists on the pool's threads (each writes its own cvs'
// lists); the strays are reported afterwards, one line each, as the walk
// in order gave them.
void redirect_leaves(const SRedirect& r) {
  std::vector<BRICK*> leaves;
  scan_mesh(collect_leaf, &leaves, SCAN_LEAVES);
  std::vector<int32_t> strays(leaves.size(), 0);
  parallel_items(static_cast<int64_t>(leaves.size()),
                 [&](int64_t i) { strays[static_cast<size_t>(i)] = redirect_brick(leaves[static_cast<size_t>(i)], r); });
  for (const int32_t count : strays) {
    for (int32_t k = 0; k < count; ++k) mesh_printf("Error in %s(%d)\n", kModule, 3020);
    if (count > 0) Pass.fault = true;
  }
}

// Moves face i to trans[i] along the order's cycles, one face at a time.
void permute_by_cycles(FACE_A* faces, const int32_t* trans, int32_t n) {
  std::vector<bool> moved(static_cast<size_t>(n), false);
  for (int32_t i = 0; i < n; ++i) {
    if (moved[static_cast<size_t>(i)]) continue;
    FACE_A carry = faces[i];  // the face that came from `from`
    for (int32_t from = i;;) {
      moved[static_cast<size_t>(from)] = true;
      const int32_t to = trans[from];
      if (to == i) {
        faces[i] = carry;
        break;
      }
      std::swap(carry, faces[to]);
      from = to;
    }
  }
}

// Moves face i to trans[i] in place: the set is the largest array of the
// mesh at this point, and a second copy of it would be the peak of the
// whole mesh generation. The faces go through buckets with a copy of the
// order (a quarter of the faces' bytes), mapped apart from the heap so that
// its pages go back to the system at once; when it cannot be mapped, along
// the order's cycles. The faces stay at the same address, so the cvs'
// lists are redirected by index afterwards as before. False, with no face
// moved, when trans is not a permutation.
bool permute(SFaceASet* set, const int32_t* trans, FACE_A** old) {
  *old = set->faces;
  const int32_t n = set->count;
  if (!is_permutation_of(trans, n)) return false;
  const size_t bytes = std::max(sizeof(int32_t) * static_cast<size_t>(n), kHugeBlockMin);
  auto* dest = reinterpret_cast<int32_t*>(n >= kPermuteBucket ? huge_block_map(bytes) : nullptr);
  if (dest == nullptr) {
    permute_by_cycles(set->faces, trans, n);
    return true;
  }
  std::memcpy(dest, trans, sizeof(int32_t) * static_cast<size_t>(n));
  permute_by_buckets(set->faces, dest, n, kPermuteBucket);
  huge_block_unmap(dest, bytes);
  return true;
}

}  // namespace

void reorder_a_faces() {
  int32_t* trans[2] = {nullptr, nullptr};
  FACE_A* old[2] = {nullptr, nullptr};
  bool ok = true;
  for (int solid = 0; solid < 2 && ok; ++solid) {
    SFaceASet* set = solid ? &Fa_solid : &Fa_fluid;
    ok = alloc_zeroed(&trans[solid], set->count, mem__3d_msh_rfd_bcf__trans);
    for (int32_t i = 0; ok && i < set->count; ++i) trans[solid][i] = -1;
  }
  if (ok) {
    reorder_set(&Fa_fluid, Fa_S_tmp, Fa_axis_tmp, false, &trans[0]);
    reorder_set(&Fa_solid, Fa_s_S_tmp, Fa_s_axis_tmp, true, &trans[1]);
    // The two sets are apart in memory and in their orders: each is
    // permuted on a thread of its own.
    bool permuted[2] = {false, false};
    parallel_groups(2, [&](int64_t solid) {
      permuted[solid] = permute(solid ? &Fa_solid : &Fa_fluid, trans[solid], &old[solid]);
    });
    ok = permuted[0] && permuted[1];
    note_mesh_change();
  }
  if (ok) {
    redirect_leaves(SRedirect{old[0], old[1], trans[0], trans[1]});
    if (old[0] != Fa_fluid.faces) m_free(&old[0]);
    if (old[1] != Fa_solid.faces) m_free(&old[1]);
  }
  require(ok, __LINE__, "memory allocation");
  m_free(&trans[0]);
  m_free(&trans[1]);
  // The work areas follow the old order; from here on the sets answer for areas.
  m_free(&Fa_S_tmp);
  m_free(&Fa_s_S_tmp);
  m_free(&Fa_axis_tmp);
  m_free(&Fa_s_axis_tmp);
}

void calc_S0_fw() {
  if (!alloc_zeroed(&S0_fw, nFw_total, mem__3d_msh_rfd_bcf__S0_fw)) return;
  for (int kind : {FW_KIND_FS, FW_KIND_FF, FW_KIND_SS}) {
    for (int32_t f = fw_kind_start(kind); f < fw_kind_start(kind) + fw_kind_count(kind); ++f) {
      const FACE_W& w = Fw_total[f];
      if (w.is_bb() || w.r_cv == nullptr) continue;
      double sums[6] = {0, 0, 0, 0, 0, 0};
      cv_side_areas_connected(w.r_cv, &w, sums);
      S0_fw[f] = sums[0] + sums[1] + sums[2] + sums[3] + sums[4] + sums[5];
    }
  }
}

namespace {

int number_partials(BRICK* brick, void* arg) {
  (void)arg;
  for (int c = 0; c < brick->n_cv && brick->cv != nullptr; ++c) {
    CV& cv = brick->cv[c];
    cv.partial = -1;
    bool open = false;
    for (int k = 0; k < cv.n_fw && !open; ++k) {
      open = cv.fw[k] != nullptr && S0_fw != nullptr && S0_fw[cv.fw[k]->fid] > 0.0;
    }
    if (open) cv.partial = cv.is_solid() ? NS_pid++ : NF_pid++;
  }
  return 1;
}

int free_cv_lists(BRICK* brick, void* arg) {
  (void)arg;
  for (int c = 0; c < brick->n_cv && brick->cv != nullptr; ++c) {
    free_cv_face_list(&brick->cv[c].fa);
    free_cv_face_list(&brick->cv[c].fw);
    brick->cv[c].n_fw = 0;
    std::memset(brick->cv[c].side_start, 0, sizeof brick->cv[c].side_start);
  }
  return 1;
}

}  // namespace

void number_partial_cvs() {
  NF_pid = NS_pid = 0;
  scan_mesh(number_partials, nullptr, SCAN_LEAVES);
}

void free_bcf() {
  scan_mesh(free_cv_lists, nullptr, SCAN_LEAVES);
  release_cv_face_blocks();
  free_RefFacesData();
  m_free(&Fa_axis_tmp);
  m_free(&Fa_s_axis_tmp);
  m_free(&V_bad_cv);
  nV_bad_cv = 0;
  m_free(&S0_fw);
  m_free(&lambda_v_projections_cpt);
  free_curvatures();
  free_faces();
}
