#include "solver/core/flow/c_face_mom.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_face_aver.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/models/v_openings.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

double* Mf = nullptr;
double* mass_delta = nullptr;
double* weight_WR = nullptr;
double* div_Mf_WR_BGR = nullptr;
double* div_Mf_WR = nullptr;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/c_face_mom";

// Per fluid a-face: the pressure-correction coefficient, from the assembly
// to the correction.
CPagedArray face_factor{};

uint32_t subdomain_count() { return static_cast<uint32_t>(nSubdom > 0 ? nSubdom : 0); }
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double normal_over_sizes(const FACE_W* w, const double h[3]) {
  return std::fabs(w->normal[0]) / h[0] + std::fabs(w->normal[1]) / h[1] + std::fabs(w->normal[2]) / h[2];
}
int32_t opening_of(const FACE_W* w) { return fw_WType[w->fid] > 0 ? Face_fo.fid_map[w->fid] : -1; }

// Calls visit(face, high cell, axis) for the high-side a-faces of the cell
// in for_each_a_face_neighbour's order, walking only the upper sides:
// each a-face once over a sweep of all cells.
template <class Visit>
void for_each_high_face(const CV* cv, Visit visit) {
  for (int axis = 0; axis < 3; ++axis)
    for (int k = cv->side_start[2 * axis + 1]; k < cv->side_start[2 * axis + 2]; ++k) {
      const FACE_A* fa = cv->fa[k];
      visit(fa, fa->cv0 == cv ? fa->cv1 : fa->cv0, axis);
    }
}

// Calls visit(face, opening) for the opening w-faces of the cell.
template <class Visit>
void for_each_opening(const CV* cv, Visit visit) {
  for (int k = 0; k < cv->n_fw; ++k) {
    const int32_t o = opening_of(cv->fw[k]);
    if (o >= 0) visit(cv->fw[k], o);
  }
}

// Per unit area of an opening (by its correction kind): its diagonal term
// in the background system, and the change of its flux density for dp = 1.
double opening_coefficient(const CV* cv, const FACE_W* w, int32_t o, const double h[3]) {
  const int K = classify_pressure_wface(cv, w);
  const double t = tau[cv->id];
  const double dn = dot(fw_U[w->fid] + 1, w->normal);
  if (K == 1) return t * normal_over_sizes(w, h);
  if (K != 2) return 0.0;
  if (fw_WType[w->fid] == 4) return t * dn * hwn_fo[o];
  return -hwn_fo[o] * std::fabs(dn);
}

// Row i of the background system into t and the correction coefficients
// of the cell's high a-faces into face_factor; flow(f, A, n) for each high
// face and opening(w, o) for each opening, in the cell's order, sum the
// right-hand side.
template <class Flow, class Opening>
void assemble_row_terms(int32_t i, SPressureRowTerms* t, Flow flow, Opening opening) {
  const CV* cv = pFCV[i];
  t->diagonal = cv->brick->get_volume() * calc_inv_c2_blend(cv, cv->U, I_arr[i_slot::kSoundSpeedBlend] == 0 ? 1 : 0) / tau[i];
  const SKeptAreaReader areas;
  for_each_a_face_neighbour_with_sizes(cv, [&](bool is_lower, const FACE_A* fa, const CV* n, int, double size_n,
                                               double size_i) __attribute__((always_inline)) {
    const double factor = (tau[n->id] + tau[i]) / (size_n + size_i);
    const double A = areas.area(fa);
    t->add(is_lower, A * factor, n->id);
    if (is_lower) return;
    const int32_t f = fluid_fa_index(fa);
    face_factor[static_cast<uint32_t>(f)] = factor;
    flow(f, A, n);
  });
  if (cv->n_fw == 0) return;
  double h[3];
  cv->brick->get_sizes(h);
  for_each_opening(cv, [&](const FACE_W* w, int32_t o) {
    t->diagonal += w->area * opening_coefficient(cv, w, o, h);
    opening(w, o);
  });
}

// The rotating frame's share of cell i's right-hand side added to r.
double add_rotating_divergence(int32_t i, double r) {
  if (pFCV[i]->subdomain->rotating != 0 && weight_WR != nullptr && div_Mf_WR_BGR != nullptr)
    r += weight_WR[i] * div_Mf_WR_BGR[i];
  return r;
}

void assemble_row(int32_t i, double* rhs, SPressureRowTerms* t) {
  assemble_row_terms(
      i, t,
      [i, rhs](int32_t f, double A, const CV* n) {
        rhs[i] -= A * Mf[f];
        rhs[n->id] += A * Mf[f];
      },
      [i, rhs](const FACE_W* w, int32_t o) { rhs[i] += Uwn_fo[o] * w->area; });
  rhs[i] = add_rotating_divergence(i, rhs[i]);
}

bool any_rotating() {
  for (uint32_t s = 0; s < subdomain_count(); ++s)
    if (Subdom[s].rotating != 0) return true;
  return false;
}

// Pins the fix cells of the subdomains without a pressure level in MatB
// and rhs, keeping their rows for the restore.
bool pin_neumann_subdomains(double* rhs) {
  if (Neumann_Subdom == nullptr) return true;
  CSubdomTable<double> dp(subdomain_count(), 0.0), dH(subdomain_count(), 0.0);
  if (neumann_fix_rhs(Neumann_Subdom, 0, rhs, dp.data(), dH.data()) == 0) return false;
  if (ncv_fix == nullptr && find_fix_cells(&ncv_fix) == 0) return false;
  return neumann_mark_matrix(Neumann_Subdom, ncv_fix, &cFix, 1, MatB, jB, kB, kDB, rhs) != 0;
}

// The normal mass flow (times the area) through a-face fa of axis a from
// cell cv to n: the second stencil row on momentum slot a + 1 of the rows
// that row_of picks, plus the wall-mirror terms of the two cells.
template <class RowOf>
double face_stencil_flow(const CV* cv, const FACE_A* fa, const CV* n, int a, int b, int8_t dir, double t,
                         RowOf row_of) {
  double c2[FACE_STENCIL_MAX], mirror[2];
  int32_t cells2[FACE_STENCIL_MAX];
  int n1 = 0, n2 = 0;
  get_face_stencil(cv, n, a, kept_fa_area(fa), b, dir, t, 0, &n1, nullptr, nullptr, &n2, c2, cells2, mirror);
  double sum = 0.0;
  for (int k = 0; k < n2; ++k) sum += c2[k] * row_of(pFCV[cells2[k]])[a + 1];
  const int32_t f = fluid_fa_index(fa);
  if (face_ns == nullptr || face_ns[f] == 0) return sum;
  if (mirror[0] > 0.0) sum += mirror[0] * row_of(cv)[a + 1];
  if (mirror[1] > 0.0) sum += mirror[1] * row_of(n)[a + 1];
  return sum;
}

// The same from the new state with the face's stored direction and weight.
[[gnu::always_inline]] inline double new_state_flow(const CV* cv, const FACE_A* fa, const CV* n, int a) {
  const int32_t f = fluid_fa_index(fa);
  return face_stencil_flow(cv, fa, n, a, 0, nCase[f], face_upwind_weight(f), [](const CV* x) { return x->Us; });
}

// Per subdomain the largest |v[i]| (strictly greater replaces, from 0 and
// cell 0) and its cell.
void largest_per_subdomain(const CPagedArray& v, double* C, int32_t* nCell) {
  for (uint32_t s = 0; s < subdomain_count(); ++s) C[s] = 0.0, nCell[s] = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = pFCV[i]->subdomain->index;
    const double d = std::fabs(v[static_cast<uint32_t>(i)]);
    if (d > C[s]) C[s] = d, nCell[s] = i;
  }
}

// The area averages of the face momentum per cell and axis, with the wall
// face of the cell closing the average with the tangential part.
using SFaceAverages = CPagedArrayTriple;

void sum_face_momentum(SFaceAverages* av, double* const U[3]) {
  for (int32_t i = 0; i < nFCV; ++i)
    for_each_high_face(pFCV[i], [&](const FACE_A* fa, const CV* n, int a) {
      const double A = kept_fa_area(fa), m = A * Mf[fluid_fa_index(fa)];
      av->a[a][static_cast<uint32_t>(i)] += A, av->a[a][static_cast<uint32_t>(n->id)] += A;
      U[a][i] += m, U[a][n->id] += m;
    });
}

double ratio_or_zero(double x, double y) { return y != 0.0 ? x / y : 0.0; }

// Averages of cell i into V; a wall face removes the normal part and adds
// the tangential rest over its projected areas.
void cell_average(int32_t i, SFaceAverages* av, double* const U[3], double V[3]) {
  const auto u = static_cast<uint32_t>(i);
  for (int a = 0; a < 3; ++a) V[a] = ratio_or_zero(U[a][i], av->a[a][u]);
  int32_t k = 0;
  if (find_cv_wall_fw(pFCV[i], &k) == 0) return;
  const FACE_W* w = pFCV[i]->fw[k];
  const double Vn = dot(V, w->normal);
  for (int a = 0; a < 3; ++a) {
    const double An = std::fabs(w->area * w->normal[a]);
    av->a[a][u] += An;
    U[a][i] += An * (V[a] - Vn * w->normal[a]);
  }
  for (int a = 0; a < 3; ++a) V[a] = ratio_or_zero(U[a][i], av->a[a][u]);
}

// Writes the momentum V into the cell, keeping its internal energy.
void set_cell_momentum(CV* cv, const double V[3]) {
  const int32_t e = cv->subdomain->slot_energy;
  const double rho = cv->U[4], m0 = dot(cv->U + 1, cv->U + 1);
  for (int a = 0; a < 3; ++a) cv->Us[1 + a] = cv->U[1 + a] = V[a];
  const double m1 = dot(cv->U + 1, cv->U + 1);
  cv->Us[e] = cv->U[e] - (0.5 / rho) * m0 + (0.5 / rho) * m1;
  cv->U[e] = cv->Us[e];
}

struct SPartialCell {
  double F = 0.0, M = 0.0;  // sum and largest of the open fractions
};
SPartialCell open_fractions(const CV* cv) {
  double f[6];
  open_area_fractions(cv, f);
  SPartialCell p;
  for (double x : f) p.F += x, p.M = std::max(p.M, x);
  return p;
}
bool has_wall_face(const CV* cv) {
  int32_t k = 0;
  return find_cv_wall_fw(cv, &k) != 0;
}
// A tiny partial cell open mostly to one side.
bool tiny_one_sided(const CV* cv) {
  if (cv->partial < 0) return false;
  const SPartialCell p = open_fractions(cv);
  return cv->get_volume() < 0.001 * cv->brick->get_volume() && 0.2 * p.M > p.F - p.M;
}
// A partial cell with little or one-sided open area.
bool poorly_open(const CV* cv) {
  if (cv->partial < 0) return false;
  const SPartialCell p = open_fractions(cv);
  return p.F < 0.5 || 0.1 * p.M > p.F - p.M;
}

// Row i of Gr[a] with its columns, found once for all the terms a face
// adds to it.
class CGrRow {
 public:
  CGrRow(int a, int32_t i) : length_(kGr[a][i]) {
    const int32_t offset = gradient_row_offset(a, i);
    coefs_ = GrCells[i] + offset;
    cols_ = jGrCells[i] + offset;
  }
  // Adds v to the entry of column `col`; a column not in the row is skipped.
  void add(int32_t col, double v) const {
    for (int e = 0; e < length_; ++e)
      if (cols_[e] == col) {
        coefs_[e] += v;
        return;
      }
  }

 private:
  int length_;
  double* coefs_;
  const int32_t* cols_;
};

void add_to_Gr(int a, int32_t i, int32_t col, double v) { CGrRow(a, i).add(col, v); }

// An opening whose face pressure is the cell's own: flux openings, fans,
// inflow pressure openings and supersonic outlets.
bool takes_cell_pressure(const CV* cv, const FACE_W* w, int32_t code) {
  if (code == 3 || code == 5) return true;
  if (code != 4) return false;
  return InletBC[Face_fo.fid_map[w->fid]] != 0 || (cv->subdomain->LC != 0 && calc_Mach(cv, nullptr) >= 1.0);
}

// The weight of a developed inflow's face pressure: the cell's pressure
// extrapolated against the flow by 5/6 of its difference from the cells
// downstream. Their face takes 5/6 of the cell's pressure and 1/6 of the
// next one's (a side without upstream cells), so with this weight the
// cell's gradient row is exact for the uniform pressure fall of the
// developed flow on a uniform mesh; the cell's own pressure gave it a
// sixth of that fall.
constexpr double kDevelopedInflowWeight = 5.0 / 6.0;

// The face pressure of a wall (or a developed inflow, with its weight)
// extrapolated from the cell and the cells across its opposite side, axis
// by axis.
void add_wall_extrapolation(int32_t i, const FACE_W* w, double weight = LIMITER_BASE_WEIGHT) {
  double c[FACE_STENCIL_MAX];
  int32_t cells[FACE_STENCIL_MAX];
  for (int a = 0; a < 3; ++a) {
    const double An = w->area * w->normal[a];
    if (An == 0.0) continue;
    int n = 0;
    get_extrap_row(pFCV[i], weight, a, An > 0.0 ? 1 : 0, &n, c, cells);
    const CGrRow row(a, i);
    for (int k = 0; k < n; ++k) row.add(cells[k], An * c[k]);
  }
}

}  // namespace

int32_t interpolate_face_momentum(double* target, int stored_case) {
  // Each a-face is a high face of one cell, and the stencils read only the
  // cells' states: the cells go to the solver's threads.
  parallel_items(nFCV, [target, stored_case](int64_t i) {
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [&](const FACE_A* fa, const CV* n, int a) {
      const int32_t f = fluid_fa_index(fa);
      const double A = kept_fa_area(fa);
      int8_t dir = 0;
      double t = 0.0, un = 0.0;
      if (stored_case != 0) dir = nCase[f], t = face_upwind_weight(f);
      else get_face_U(cv, n, a, A, 1, &dir, &t, &un);
      target[f] = face_stencil_flow(cv, fa, n, a, a + 1, dir, t, [](const CV* x) { return x->U; }) / A;
    });
  });
  return nFCV;
}

int define_initial_momentum() {
  SFaceAverages av;
  // Arrays kept from a results file may be of another length.
  FreeDepositoryArrays();
  if (av.Alloc(static_cast<uint32_t>(nFCV), mem__c_face_mom__Sface_aver) == 0 || AllocDepositoryArrays(nFCV) == 0) return 0;
  double* const U[3] = {depository_arrays[0], depository_arrays[1], depository_arrays[2]};
  for (double* u : U) std::fill(u, u + nFCV, 0.0);
  sum_face_momentum(&av, U);
  for (int32_t i = 0; i < nFCV; ++i) {
    double V[3];
    cell_average(i, &av, U, V);
    CV* cv = pFCV[i];
    if (cv->subdomain->LC == 0 && cv->subdomain->rotating == 0) set_cell_momentum(cv, V);
  }
  FreeDepositoryArrays();
  return 1;
}

void calc_dvgr_rhs(double* r) {
  std::fill(r, r + nFCV, 0.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [&](const FACE_A* fa, const CV* n, int a) {
      const double sum = new_state_flow(cv, fa, n, a);
      r[i] += sum;
      r[n->id] -= sum;
    });
    for (int k = 0; k < cv->n_fw; ++k) {
      const FACE_W* w = cv->fw[k];
      const int32_t o = opening_of(w);
      if (o >= 0 && fw_WType[w->fid] == 4 && InletBC[o] == 0)
        r[i] -= w->area * opening_normal_momentum(w, cv, cv->Us + 1);
    }
  }
  for (int32_t i = 0; i < nFCV; ++i) r[i] = -r[i] / TimeStep;
  for (int32_t o = 0; rhs_d_BC != nullptr && o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    const CV* cv = w->r_cv != nullptr ? w->r_cv : w->l_cv;
    if (cv != nullptr) r[cv->id] += rhs_d_BC[o];
  }
  for (int32_t i = 0; weight_WR != nullptr && div_Mf_WR != nullptr && i < nFCV; ++i)
    if (pFCV[i]->subdomain->rotating != 0) r[i] += weight_WR[i] * div_Mf_WR[i] / TimeStep;
  double largest = 0.0;
  int32_t cell = 0;
  for (int32_t i = 0; i < nFCV; ++i)
    if (std::fabs(r[i]) > largest) largest = std::fabs(r[i]), cell = i;
  slv_printf("PRESSURE SOLVER: rhs for dp: max(rhs)=%-g, nCV=%ld;\n", largest, static_cast<long>(cell));
}

double* fan_operating_point(const FACE_W* w, uint8_t forward, double dp, double m, const double g[2], double* p_out,
                            double* q_out) {
  double R[2], S[2];
  if (forward != 0) {
    R[0] = dp, R[1] = fan_flow_at_dp(w, dp);
    S[0] = fan_dp_at_flow(w, m), S[1] = m;
  } else {
    R[0] = dp, R[1] = -fan_flow_at_dp(w, -dp);
    S[0] = -fan_dp_at_flow(w, -m), S[1] = m;
  }
  const double d[2] = {R[0] - S[0], R[1] - S[1]}, Q[2] = {dp - S[0], m - S[1]};
  const double b = d[0] * g[1] - d[1] * g[0];
  double c = 0.0;
  if (b != 0.0) {
    c = std::clamp((g[1] * Q[0] - g[0] * Q[1]) / b, 0.0, 1.0);
  } else {
    // The line through Q runs along the chord: Q's weighted projection on it.
    const double wx = g[1] * g[1], wy = g[0] * g[0];
    c = ratio_or_zero(wy * d[1] * Q[1] + wx * d[0] * Q[0], wx * d[0] * d[0] + wy * d[1] * d[1]);
  }
  *p_out = S[0] + c * d[0];
  *q_out = S[1] + c * d[1];
  return p_out;
}

namespace {


// The first row of a face's stencil.
struct SGrStencil {
  int n1, n2;
  double c1[FACE_STENCIL_MAX];
  int32_t cells1[FACE_STENCIL_MAX];
};

void make_gr_stencil(const SHighFace& h, SGrStencil* out) {
  const FACE_A* fa = h.Face();
  const int32_t f = fluid_fa_index(fa);
  double mirror[2];
  get_face_stencil(pFCV[h.Cell()], pFCV[h.Across()], h.Axis(), kept_fa_area(fa), 0, nCase[f], face_upwind_weight(f),
                   GrStencilLimited, &out->n1, out->c1, out->cells1, &out->n2, nullptr, nullptr, mirror);
}

// A face's stencil kept while the rows are summed on the threads. Most
// stencils fit; n1 < 0 marks one that does not, which each of its two rows
// makes again (the same bits: the stencil is a function of the face).
constexpr int kKeptGrTerms = 8;
struct SKeptGrStencil {
  int n1, n2;
  double c1[kKeptGrTerms];
  int32_t cells1[kKeptGrTerms];
};

void keep_gr_stencil(const SHighFace& h, SKeptGrStencil* out) {
  SGrStencil made;
  make_gr_stencil(h, &made);
  out->n2 = made.n2;
  out->n1 = made.n1 <= kKeptGrTerms ? made.n1 : -1;
  for (int e = 0; e < out->n1; ++e) out->c1[e] = made.c1[e], out->cells1[e] = made.cells1[e];
}

// Face h's terms in row `row` of its axis: minus in the row of the face's
// own cell, plus in the neighbour's, in the stencil's order.
void add_gr_terms(const SHighFace& h, const SKeptGrStencil& kept, int32_t row) {
  SGrStencil made;
  int n1 = kept.n1;
  const double* c1 = kept.c1;
  const int32_t* cells1 = kept.cells1;
  if (n1 < 0) {
    make_gr_stencil(h, &made);
    n1 = made.n1, c1 = made.c1, cells1 = made.cells1;
  }
  const bool own = h.Cell() == row;
  const CGrRow gr(h.Axis(), row);
  for (int e = 0; e < n1; ++e) gr.add(cells1[e], own ? -c1[e] : c1[e]);
}

// The high faces of every cell in cell order (cell i's are start[i] ..
// start[i + 1] - 1) and, for the threaded rows, each neighbour's faces in
// ascending face order (in_start, in_face). They follow from the mesh
// alone: while the mesh's structures are kept (MeshStructuresKept) one set
// stays from step to step, listed for the mesh `epoch` names (0: not
// listed), the neighbour lists once `by_neighbour` says so.
struct SGrFaceLists {
  CScratchArray<SHighFace> faces{mem__c_matrix__jGr};
  CScratchArray<int32_t> start{mem__c_matrix__jGr};
  CScratchArray<int32_t> in_start{mem__c_matrix__jGr};
  CScratchArray<int32_t> in_face{mem__c_matrix__jGr};
  int64_t count = 0;
  uint64_t epoch = 0;
  bool by_neighbour = false;
  // Every face is its own cell's low side with a fluid cell across
  // (face->cv0 the cell, face->cv1 the cell across).
  bool plain = false;
};
SGrFaceLists* kept_gr_faces = nullptr;

bool list_high_faces(SGrFaceLists* l) {
  l->epoch = 0, l->by_neighbour = false;
  l->in_start.Give(), l->in_face.Give();
  int64_t count = 0;
  for (int32_t i = 0; i < nFCV; ++i) for_each_high_face(pFCV[i], [&count](const FACE_A*, const CV*, int) { ++count; });
  // Both lists are written whole below: the listing walks the faces the
  // count walked, and every cell and the end get their start.
  if (!l->faces.TakeUnzeroed(static_cast<uint64_t>(count)) ||
      !l->start.TakeUnzeroed(static_cast<uint64_t>(std::max(nFCV, 0)) + 1))
    return false;
  int32_t listed = 0;
  bool plain = true;
  for (int32_t i = 0; i < nFCV; ++i) {
    l->start[static_cast<size_t>(i)] = listed;
    for_each_high_face(pFCV[i], [&](const FACE_A* fa, const CV* n, int a) {
      plain = plain && pFCV[i]->id == i && fa->cv0 == pFCV[i] && n == fa->cv1 && cv_valid(n) && !n->is_solid() &&
              n->id < nFCV;
      l->faces[static_cast<size_t>(listed++)] = SHighFace(i, fa, n, a);
    });
  }
  l->plain = plain;
  l->start[static_cast<size_t>(std::max(nFCV, 0))] = listed;
  l->count = count;
  return true;
}

// Each neighbour's faces in ascending face order, a counting sort.
bool list_faces_by_neighbour(SGrFaceLists* l) {
  const auto cells = static_cast<uint64_t>(nFCV);
  const auto count = static_cast<uint64_t>(l->count);
  // The face list is written whole before it is read; the counts start
  // from zero.
  if (!l->in_start.Take(cells + 1) || !l->in_face.TakeUnzeroed(count)) return false;
  const auto& faces = l->faces;
  auto& in_start = l->in_start;
  for (uint64_t k = 0; k < count; ++k) ++in_start[static_cast<uint64_t>(faces[k].Across()) + 1];
  for (uint64_t i = 0; i < cells; ++i) in_start[i + 1] += in_start[i];
  for (uint64_t k = 0; k < count; ++k) {
    int32_t& next = in_start[static_cast<uint64_t>(faces[k].Across())];
    l->in_face[static_cast<uint64_t>(next++)] = static_cast<int32_t>(k);
  }
  for (uint64_t i = cells; i > 0; --i) in_start[i] = in_start[i - 1];
  in_start[0] = 0;
  l->by_neighbour = true;
  return true;
}

// build_Gr_rows on several threads: every face's stencil is made into the
// face's own slot, then every row is summed on its own from the faces that
// reach it, in the order the cell-by-cell loop meets them: the faces of
// earlier cells, the cell's own, after_cell, the faces of later cells.
// Each row thus gets the one-thread loop's sums, bit for bit. -1, with
// nothing changed, when memory for it runs short.
int64_t build_Gr_rows_on_threads(SGrFaceLists* l, void (*after_cell)(int32_t)) {
  CScratchArray<SKeptGrStencil> kept(mem__c_matrix__jGr);
  // The stencils are written whole before they are read.
  if (!kept.TakeUnzeroed(static_cast<uint64_t>(l->count)) || (!l->by_neighbour && !list_faces_by_neighbour(l)))
    return -1;
  const auto& faces = l->faces;
  const auto& start = l->start;
  const auto& in_start = l->in_start;
  const auto& in_face = l->in_face;
  parallel_items(l->count, [&faces, &kept](int64_t k) {
    keep_gr_stencil(faces[static_cast<uint64_t>(k)], &kept[static_cast<uint64_t>(k)]);
  });
  parallel_items(nFCV, [&](int64_t r) {
    const auto i = static_cast<uint64_t>(r);
    const auto row = static_cast<int32_t>(r);
    int32_t in = in_start[i];
    const auto add = [&](int32_t k) {
      add_gr_terms(faces[static_cast<uint64_t>(k)], kept[static_cast<uint64_t>(k)], row);
    };
    for (; in < in_start[i + 1] && in_face[static_cast<uint64_t>(in)] < start[i]; ++in)
      add(in_face[static_cast<uint64_t>(in)]);
    for (int32_t k = start[i]; k < start[i + 1]; ++k) add(k);
    if (after_cell != nullptr) after_cell(row);
    for (; in < in_start[i + 1]; ++in) add(in_face[static_cast<uint64_t>(in)]);
  });
  int64_t points = 0;
  for (int64_t k = 0; k < l->count; ++k) points += kept[static_cast<uint64_t>(k)].n2;
  return points;
}

// The face lists of this step: the kept ones, listed again when they are
// of another mesh, or a set of the step's own.
SGrFaceLists* gr_face_lists(SGrFaceLists* own) {
  if (!MeshStructuresKept) return list_high_faces(own) ? own : nullptr;
  if (kept_gr_faces == nullptr) kept_gr_faces = new (std::nothrow) SGrFaceLists;
  SGrFaceLists* l = kept_gr_faces != nullptr ? kept_gr_faces : own;
  if (l == kept_gr_faces && l->epoch == MeshEpoch) return l;
  if (!list_high_faces(l)) return nullptr;
  if (l == kept_gr_faces) l->epoch = MeshEpoch;
  return l;
}

}  // namespace

void drop_kept_gradient_face_lists() {
  delete kept_gr_faces;
  kept_gr_faces = nullptr;
}

bool kept_plain_high_faces(SHighFaceLists* out) {
  if (!MeshStructuresKept) return false;
  SGrFaceLists own;
  SGrFaceLists* l = gr_face_lists(&own);
  if (l == nullptr || l != kept_gr_faces || !l->plain) return false;
  if (!l->by_neighbour && !list_faces_by_neighbour(l)) return false;
  *out = {l->faces.data(), l->start.data(), l->in_start.data(), l->in_face.data(), l->count};
  return true;
}

int64_t build_Gr_rows(void (*after_cell)(int32_t)) {
  SGrFaceLists own;
  SGrFaceLists* l = gr_face_lists(&own);
  if (l == nullptr) return -1;
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1) {
    const int64_t points = build_Gr_rows_on_threads(l, after_cell);
    if (points >= 0) return points;
  }
  // Otherwise the rows take the stencils in the order of the faces, made
  // ahead on the threads or, on one, where the row meets them.
  const auto& faces = l->faces;
  const auto& start = l->start;
  auto stencils = ordered_items<SGrStencil>(
      l->count, [&faces](int64_t k, SGrStencil* out) { make_gr_stencil(faces[static_cast<size_t>(k)], out); });
  int64_t points = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    for (int32_t k = start[static_cast<size_t>(i)]; k < start[static_cast<size_t>(i) + 1]; ++k) {
      const SHighFace& h = faces[static_cast<size_t>(k)];
      const SGrStencil& st = stencils[k];
      points += st.n2;
      // The two rows may be one (a face of a cell with itself): the terms
      // alternate between them as they always did.
      const CGrRow own(h.Axis(), i), across(h.Axis(), h.Across());
      for (int e = 0; e < st.n1; ++e) own.add(st.cells1[e], -st.c1[e]), across.add(st.cells1[e], st.c1[e]);
    }
    if (after_cell != nullptr) after_cell(i);
  }
  return points;
}

void build_Gr_row_wfaces(int32_t i) {
  const CV* cv = pFCV[i];
  double acc[3] = {0.0, 0.0, 0.0};
  bool touched = false;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int32_t code = fw_WType[w->fid];
    if (code == 3 && developed_inflow_face(w)) {
      add_wall_extrapolation(i, w, kDevelopedInflowWeight);
    } else if (takes_cell_pressure(cv, w, code)) {
      for (int a = 0; a < 3; ++a) acc[a] += w->area * w->normal[a];
      touched = true;
    } else if (code < 1) {
      add_wall_extrapolation(i, w);
    }
  }
  if (!touched) return;
  for (int a = 0; a < 3; ++a) add_to_Gr(a, i, i, acc[a]);
}

namespace {

// The kept face lists with every cell's faces by neighbour, for the rows
// of the background correction on the solver's threads; nullptr when the
// rows run on the calling thread (one thread, few cells, the mesh's
// structures not kept, or memory short).
const SGrFaceLists* threaded_row_faces() {
  if (!MeshStructuresKept || nFCV < kThreadedItemsMin || solver_threads() <= 1) return nullptr;
  SGrFaceLists own;
  SGrFaceLists* l = gr_face_lists(&own);
  if (l == nullptr || l != kept_gr_faces) return nullptr;
  if (!l->by_neighbour && !list_faces_by_neighbour(l)) return nullptr;
  return l;
}

// The faces of other cells that end in cell i as places in l.in_face, in
// the order a loop over the cells that walks each cell's high faces meets
// them: [begin, mid) from earlier cells, [mid, end) from later ones.
struct SInFaces {
  int32_t begin, mid, end;
};
SInFaces in_faces_of(const SGrFaceLists& l, int32_t i) {
  const auto u = static_cast<uint64_t>(i);
  SInFaces in{l.in_start[u], l.in_start[u], l.in_start[u + 1]};
  while (in.mid < in.end && l.in_face[static_cast<uint64_t>(in.mid)] < l.start[u]) ++in.mid;
  return in;
}
const FACE_A* in_face_at(const SGrFaceLists& l, int32_t place) {
  return l.faces[static_cast<uint64_t>(l.in_face[static_cast<uint64_t>(place)])].Face();
}

// The rows of the background system on the solver's threads: each row
// sums its right-hand side on its own in the cell-by-cell loop's order,
// so that rhs gets that loop's sums bit for bit; `finished` gets rhs[i] as
// that loop leaves it when it finishes cell i.
void assemble_rows_on_threads(const SGrFaceLists& l, double* rhs, double* finished, CFirstFailedRow* failed) {
  parallel_items(nFCV, [&l, rhs, finished, failed](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    const SInFaces in = in_faces_of(l, i);
    double r = 0.0;
    const auto inflow = [&l, &r](int32_t place) {
      const FACE_A* fa = in_face_at(l, place);
      r += kept_fa_area(fa) * Mf[fluid_fa_index(fa)];
    };
    for (int32_t e = in.begin; e < in.mid; ++e) inflow(e);
    SPressureRowTerms& t = shared_pressure_row_terms();
    assemble_row_terms(
        i, &t, [&r](int32_t f, double A, const CV*) { r -= A * Mf[f]; },
        [&r](const FACE_W* w, int32_t o) { r += Uwn_fo[o] * w->area; });
    r = add_rotating_divergence(i, r);
    finished[k] = r;
    for (int32_t e = in.mid; e < in.end; ++e) inflow(e);
    rhs[i] = r;
    if (!write_pressure_row_quietly(t, MatB[i], jB[i], kB[i], kDB[i])) failed->Fail(i);
  });
}

// Row i's terms made again on the calling thread to report why it does
// not fit its row of MatB; 0.
int report_background_row(int32_t i) {
  SPressureRowTerms& t = shared_pressure_row_terms();
  assemble_row_terms(i, &t, [](int32_t, double, const CV*) {}, [](const FACE_W*, int32_t) {});
  return write_pressure_row(i, t, MatB[i], jB[i], kB[i], kDB[i]);
}

// The largest |rhs| the background system starts from, as the cells leave
// it in turn, and its cell: logged.
void log_starting_residual(double largest, int32_t largest_cell) {
  slv_printf("BACKGROUND FACE MOMENTUM: C(resid at start)=%g, j=%ld\n", largest, static_cast<long>(largest_cell));
}

}  // namespace

// Every row of MatB is written whole (write_pressure_row checks the row's
// length against its terms), so the rows need no zero-fill; after a failure
// the caller frees MatB unread.
int assemble_background_pressure_system(double* rhs) {
  if (alloc_mem_n_def_B() == 0 || alloc_MatB_unfilled() == 0) return 0;
  for (int32_t i = 0; i < nFCV; ++i) rhs[i] = 0.0;
  free_array2d(&face_factor);
  if (face_factor.Alloc(static_cast<uint32_t>(Fa_fluid.count), mem__c_face_mom__face_factor) == 0) return 0;
  double largest = 0.0;
  int32_t largest_cell = 0;
  CScratchArray<double> finished(mem__c_face_mom__divr);
  const SGrFaceLists* l = threaded_row_faces();
  if (l != nullptr && finished.TakeUnzeroed(static_cast<uint64_t>(nFCV))) {
    CFirstFailedRow failed;
    assemble_rows_on_threads(*l, rhs, finished.data(), &failed);
    if (failed.Any()) return report_background_row(failed.First());
    for (int32_t i = 0; i < nFCV; ++i)
      if (std::fabs(finished[static_cast<uint64_t>(i)]) > largest)
        largest = std::fabs(finished[static_cast<uint64_t>(i)]), largest_cell = i;
    log_starting_residual(largest, largest_cell);
    return 1;
  }
  SPressureRowTerms& t = shared_pressure_row_terms();
  for (int32_t i = 0; i < nFCV; ++i) {
    t.clear();
    assemble_row(i, rhs, &t);
    if (std::fabs(rhs[i]) > largest) largest = std::fabs(rhs[i]), largest_cell = i;
    if (write_pressure_row(i, t, MatB[i], jB[i], kB[i], kDB[i]) == 0) return 0;
  }
  log_starting_residual(largest, largest_cell);
  return 1;
}

int solve_background_pressure_correction(double* dp) {
  if (rhs == nullptr || tau == nullptr || Var_KinE_GCS == nullptr) {
    slv_printf("\nERROR: the background correction needs rhs, tau and the accuracy scales %s(%d)\n", kModule, __LINE__);
    return 0;
  }
  int ok = assemble_background_pressure_system(rhs) != 0 && pin_neumann_subdomains(rhs) ? 1 : 0;
  CSubdomTable<double> eps(subdomain_count(), 0.0);
  if (ok != 0) {
    calc_pressure_tolerance(eps.data());
    for (int32_t i = 0; i < nFCV; ++i) dp[i] = 0.0;
    double res0 = 0.0, res = 0.0;
    ok = solve_MatB_by_multigrid(dp, rhs, eps.data(), &res0, &res, nullptr, nullptr) < 0 ? 0 : 1;
  }
  if (ok != 0) neumann_restore_fix(Neumann_Subdom, 1, ncv_fix, &cFix, jB, kB, kDB, dp);
  if (ok == 0) free_array2d(&face_factor);  // the correction that would free it will not run
  free_MatB();
  return ok;
}

namespace {

// The fluid a-faces' places and their correction coefficients, the globals
// read once for a sweep.
struct SFaceFactors {
  SFluidFaceIndexer places;
  const double* flat = face_factor.flat;
  double at(uint32_t f) const { return flat != nullptr ? flat[f] : face_factor[f]; }
};

// Corrects the flows of cell i's high a-faces and openings by dp, calling
// seen(change) for each change in the faces' order.
template <class Seen>
void correct_cell_flows(int32_t i, const double* dp, const SFaceFactors& factors, Seen seen) {
  const CV* cv = pFCV[i];
  const double dp_i = dp[i];
  for_each_high_face(cv, [&](const FACE_A* fa, const CV* n, int) {
    const auto f = static_cast<uint32_t>(factors.places.index(fa));
    const double change = factors.at(f) * (dp[n->id] - dp_i);
    Mf[f] -= change;
    seen(change);
  });
  // Most cells have no opening: the sizes are read at the first one.
  double h[3];
  bool sized = false;
  for_each_opening(cv, [&](const FACE_W* w, int32_t o) {
    if (!sized) cv->brick->get_sizes(h), sized = true;
    const double change = dp_i * opening_coefficient(cv, w, o, h);
    Uwn_fo[o] -= change;
    seen(change);
  });
}

}  // namespace

void correct_face_momentum(const double* dp) {
  const SFaceFactors factors;
  if (any_rotating()) {
    // The largest change is logged: the cells in order on the caller.
    double largest = 0.0;
    for (int32_t i = 0; i < nFCV; ++i)
      correct_cell_flows(i, dp, factors,
                         [&largest](double change) { largest = std::max(largest, std::fabs(change)); });
    slv_printf("BACKGROUND Mf: maximum value of momentum correction=%-g .\n", largest);
  } else {
    // Each a-face is a high face of one cell and each opening a face of
    // one cell: the cells write only their own faces' flows.
    parallel_items(nFCV, [dp, &factors](int64_t i) {
      correct_cell_flows(static_cast<int32_t>(i), dp, factors, [](double) {});
    });
  }
  free_array2d(&face_factor);
}

namespace {

// The divergence of the corrected face momentum per cell, and whether the
// cell's faces carry flow into it (converg) and out of it (diverg).
struct SBackgroundDivergence {
  CPagedArray divr{};
  CScratchArray<uint8_t> converg{mem__c_face_mom__divr}, diverg{mem__c_face_mom__divr};
};

void sum_divergence_by_cells(SBackgroundDivergence* d) {
  const SKeptAreaReader areas;
  auto& divr = d->divr;
  auto& converg = d->converg;
  auto& diverg = d->diverg;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [&](const FACE_A* fa, const CV* n, int) {
      const double m = Mf[fluid_fa_index(fa)];
      const double flow = areas.area(fa) * m;
      divr[static_cast<uint32_t>(i)] += flow;
      divr[static_cast<uint32_t>(n->id)] -= flow;
      (m >= 0.0 ? diverg[i] : converg[i]) = 1;
      (m >= 0.0 ? converg[n->id] : diverg[n->id]) = 1;
    });
    for_each_opening(cv, [&](const FACE_W* w, int32_t o) {
      divr[static_cast<uint32_t>(i)] -= Uwn_fo[o] * w->area;
      (InletBC[o] != 0 ? converg[i] : diverg[i]) = 1;
    });
  }
}

// The same on the solver's threads, each cell summing its own divergence
// in the order of the cell-by-cell loop.
void sum_divergence_by_rows(const SGrFaceLists& l, SBackgroundDivergence* d) {
  const SKeptAreaReader areas;
  parallel_items(nFCV, [&l, &areas, d](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    const SInFaces in = in_faces_of(l, i);
    double r = 0.0;
    uint8_t into = 0, out = 0;
    const auto inflow = [&](int32_t place) {
      const FACE_A* fa = in_face_at(l, place);
      const double m = Mf[fluid_fa_index(fa)];
      r -= areas.area(fa) * m;
      (m >= 0.0 ? into : out) = 1;
    };
    for (int32_t e = in.begin; e < in.mid; ++e) inflow(e);
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [&](const FACE_A* fa, const CV*, int) {
      const double m = Mf[fluid_fa_index(fa)];
      r += areas.area(fa) * m;
      (m >= 0.0 ? out : into) = 1;
    });
    for_each_opening(cv, [&](const FACE_W* w, int32_t o) {
      r -= Uwn_fo[o] * w->area;
      (InletBC[o] != 0 ? into : out) = 1;
    });
    for (int32_t e = in.mid; e < in.end; ++e) inflow(e);
    d->divr[static_cast<uint32_t>(i)] = r;
    d->converg[static_cast<uint64_t>(k)] = into;
    d->diverg[static_cast<uint64_t>(k)] = out;
  });
}

}  // namespace

void get_div_BG(double* L2, double* C, int32_t* nCell) {
  SBackgroundDivergence sums;
  const auto cells = static_cast<uint64_t>(std::max(nFCV, 0));
  if (!sums.converg.Take(cells) || !sums.diverg.Take(cells)) return;
  if (sums.divr.Alloc(static_cast<uint32_t>(nFCV), mem__c_face_mom__divr) == 0) return;
  const SGrFaceLists* l = threaded_row_faces();
  if (l != nullptr) sum_divergence_by_rows(*l, &sums);
  else sum_divergence_by_cells(&sums);
  auto& divr = sums.divr;
  const auto& converg = sums.converg;
  const auto& diverg = sums.diverg;
  for (uint32_t s = 0; s < subdomain_count(); ++s) L2[s] = C[s] = 0.0, nCell[s] = 0;
  long convergent = 0, divergent = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = pFCV[i]->subdomain->index;
    const double d = divr[static_cast<uint32_t>(i)];
    L2[s] += d * d;
    if (std::fabs(d) > C[s]) C[s] = std::fabs(d), nCell[s] = i;
    if (converg[i] != 0 && diverg[i] == 0) ++convergent;
    if (diverg[i] != 0 && converg[i] == 0) ++divergent;
    if (converg[i] == 0 && diverg[i] == 0) slv_printf("ERROR in get_div_BG()\n");
  }
  for (uint32_t s = 0; s < subdomain_count(); ++s) L2[s] = std::sqrt(L2[s]);
  free_array2d(&divr);
  slv_printf("FACE LOGIC: numb_of_convergent=%ld, numb_of_divergent=%ld\n", convergent, divergent);
}

namespace {

// The faces' flows of the new state into Mf (each a-face is a high face of
// one cell, and the flows read only the cells' new states).
void new_state_flows() {
  parallel_items(nFCV, [](int64_t i) {
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [cv](const FACE_A* fa, const CV* n, int a) {
      Mf[fluid_fa_index(fa)] = new_state_flow(cv, fa, n, a);
    });
  });
}

// The net outflow of every cell from the flows in Mf, cell by cell, with
// the openings' mass of the step per subdomain; Mf becomes the flows per
// unit area as each cell's faces are summed.
void sum_new_state_divergence_by_cells(CPagedArray* divr) {
  const SKeptAreaReader areas;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [&](const FACE_A* fa, const CV* n, int) {
      const int32_t f = fluid_fa_index(fa);
      const double sum = Mf[f];
      (*divr)[static_cast<uint32_t>(i)] += sum;
      (*divr)[static_cast<uint32_t>(n->id)] -= sum;
      Mf[f] = sum / areas.area(fa);
    });
    for_each_opening(cv, [&](const FACE_W* w, int32_t) {
      double q = 0.0;
      get_opening_face_flux(w, &q);
      (*divr)[static_cast<uint32_t>(i)] += q;
      mass_delta[cv->subdomain->index] -= q * tau[i];
    });
  }
}

// The same on the solver's threads, with the faces' flows kept in `flows`
// (by face) while Mf takes them per unit area at once: each cell sums its
// own net outflow in the order of the cell-by-cell loop, keeping its
// openings' fluxes in `flux` (by opening), whose mass then goes to the
// subdomains in cell order on the calling thread.
void sum_new_state_divergence_by_rows(const SGrFaceLists& l, const double* flows, CPagedArray* divr, double* flux) {
  parallel_items(nFCV, [&l, flows, divr, flux](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    const SInFaces in = in_faces_of(l, i);
    double r = 0.0;
    const auto inflow = [&l, &r, flows](int32_t place) { r -= flows[fluid_fa_index(in_face_at(l, place))]; };
    for (int32_t e = in.begin; e < in.mid; ++e) inflow(e);
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [&r, flows](const FACE_A* fa, const CV*, int) { r += flows[fluid_fa_index(fa)]; });
    for_each_opening(cv, [&r, flux](const FACE_W* w, int32_t o) {
      get_opening_face_flux(w, &flux[o]);
      r += flux[o];
    });
    for (int32_t e = in.mid; e < in.end; ++e) inflow(e);
    (*divr)[static_cast<uint32_t>(i)] = r;
  });
  for (int32_t i = 0; i < nFCV; ++i)
    for_each_opening(pFCV[i], [i, flux](const FACE_W*, int32_t o) {
      mass_delta[pFCV[i]->subdomain->index] -= flux[o] * tau[i];
    });
}

// The faces' flows of the new state into `flows` and per unit area into Mf.
void new_state_flows_kept(double* flows) {
  const SKeptAreaReader areas;
  parallel_items(nFCV, [flows, &areas](int64_t i) {
    const CV* cv = pFCV[i];
    for_each_high_face(cv, [cv, flows, &areas](const FACE_A* fa, const CV* n, int a) {
      const int32_t f = fluid_fa_index(fa);
      flows[f] = new_state_flow(cv, fa, n, a);
      Mf[f] = flows[f] / areas.area(fa);
    });
  });
}

// On several threads, the kept face lists of the rows and room for the
// faces' flows and the openings' fluxes; false for the cell-by-cell sums.
struct SNewStateRows {
  const SGrFaceLists* lists = threaded_row_faces();
  CScratchArray<double> flows{mem__c_face_mom__divr}, flux{mem__c_face_mom__divr};
  bool Take() {
    return lists != nullptr && flows.TakeUnzeroed(static_cast<uint64_t>(std::max(Fa_fluid.count, 1))) &&
           flux.TakeUnzeroed(static_cast<uint64_t>(std::max(Face_fo.count, 1)));
  }
};

}  // namespace

int32_t calc_face_momentum_and_div(double* L1, double* C, int32_t* nCell, double* net_outflow) {
  CPagedArray divr{};
  if (divr.Alloc(static_cast<uint32_t>(nFCV), mem__c_face_mom__divr) == 0) return 0;
  for (uint32_t s = 0; s < subdomain_count(); ++s) mass_delta[s] = 0.0;
  SNewStateRows rows;
  if (rows.Take()) {
    new_state_flows_kept(rows.flows.data());
    sum_new_state_divergence_by_rows(*rows.lists, rows.flows.data(), &divr, rows.flux.data());
  } else {
    new_state_flows();
    sum_new_state_divergence_by_cells(&divr);
  }
  CSubdomTable<int32_t> cells(subdomain_count(), 0);
  for (uint32_t s = 0; s < subdomain_count(); ++s) L1[s] = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t s = pFCV[i]->subdomain->index;
    L1[s] += std::fabs(divr[static_cast<uint32_t>(i)]);
    ++cells[s];
  }
  // An empty subdomain has no mean.
  for (uint32_t s = 0; s < subdomain_count(); ++s) L1[s] = ratio_or_zero(L1[s], cells[s]);
  largest_per_subdomain(divr, C, nCell);
  if (net_outflow != nullptr)
    for (int32_t i = 0; i < nFCV; ++i) net_outflow[i] = divr[static_cast<uint32_t>(i)];
  free_array2d(&divr);
  return static_cast<int32_t>(subdomain_count());
}

double ring_piece_frame_normal_momentum(const FACE_W* w, const CV* cv) {
  if (!w->is_type_d() || cv == nullptr || cv->subdomain == nullptr || cv->subdomain->rotating == 0) return 0.0;
  double frame[3];
  calc_Urot(nullptr, cv, cv->U[4], frame);
  return dot(w->normal, frame);
}

double opening_normal_momentum(const FACE_W* w, const CV* cv, const double M[3]) {
  return dot(w->normal, M) - ring_piece_frame_normal_momentum(w, cv);
}

int get_opening_face_flux(const FACE_W* w, double* q) {
  *q = 0.0;
  const int32_t o = opening_of(w);
  if (o < 0) return 0;
  const CV* cv = w->r_cv != nullptr ? w->r_cv : w->l_cv;
  const double dn = dot(fw_U[w->fid] + 1, w->normal);
  switch (fw_WType[w->fid]) {
    case 3:
      *q = -w->area * Uwn_fo[o];
      break;
    case 4:
      *q = InletBC[o] == 0 ? -w->area * opening_normal_momentum(w, cv, cv->Us + 1) : -w->area * Vnew_fo[o] * dn;
      break;
    case 5:
      *q = -w->area * Vnew_fo[o] * dn;
      break;
    default:
      break;
  }
  return 1;
}

void project_tangential(double s, const double a[3], const double b[3], double v[3]) {
  const double* along = dot(b, b) != 0.0 ? b : (dot(a, a) != 0.0 ? a : nullptr);
  if (along != nullptr) {
    const double k = dot(v, along) / dot(along, along);
    for (int j = 0; j < 3; ++j) v[j] -= along[j] * k;
  }
  for (int j = 0; j < 3; ++j) v[j] *= s;
}

int filter_partial_cell_dp(const CV* cv, double* Us) {
  if (!has_wall_face(cv) || !tiny_one_sided(cv)) return 0;
  int count = 0;
  double sum = 0.0, lo = 0.0, hi = 0.0;
  for_each_a_face_neighbour(cv, [&](bool, const FACE_A*, const CV* n, int) {
    if (tiny_one_sided(n)) return;
    const double p = n->Us[0];
    lo = count == 0 ? p : std::min(lo, p);
    hi = count == 0 ? p : std::max(hi, p);
    sum += p;
    ++count;
  });
  const double spread = 2.0 * std::fabs(hi - lo);
  if (count == 0 || !(spread > 0.0)) return 0;
  const double mean = sum / count;
  if (mean - spread > Us[0]) return Us[0] = mean - spread, 1;
  if (mean + spread < Us[0]) return Us[0] = mean + spread, 1;
  return 0;
}

void limit_partial_cell_dp(const CV* cv, double x) {
  if (cv->partial < 0 || !has_wall_face(cv)) return;
  if (!poorly_open(cv) && !(calc_Mach(cv, cv->U) > 1.0)) return;
  int count = 0;
  double sum = 0.0;
  for_each_a_face_neighbour(cv, [&](bool, const FACE_A*, const CV* n, int) {
    if (poorly_open(n)) return;
    sum += n->U[0];
    ++count;
  });
  if (count == 0) return;
  const double p_ref = cv->subdomain->P_ref;
  const double level = sum / count + p_ref;
  if (level * 0.1 > p_ref + cv->Us[0] && x < 0.0) cv->Us[0] -= x;
  if (level * 10.0 < p_ref + cv->Us[0] && x > 0.0) cv->Us[0] -= x;
}
