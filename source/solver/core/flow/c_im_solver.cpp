#include "solver/core/flow/c_im_solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/flowpar/v_flow_data.h"
#include "common/properties/v_diffc_inc.h"
#include "common/results/b_io_2005.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "common/mesh/3d_mesh.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_im_rhs.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/models/v_openings.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/core/models/v_wall_velocity.h"

int8_t* nCase = nullptr;
CSpreadingWeights SpreadingWeights;
uint8_t* face_ns = nullptr;
double MassChangeLargest = 0.0;
double MassChangeIndicator = 1.0;
uint8_t flowpar_solved[4] = {};
double* sigma_frw = nullptr;

namespace {

constexpr uint8_t kNoWall = 255;

// Calls visit(face) for the cell's a-faces on one side.
template <class Visit>
void for_each_face_on_side(const CV* cv, int side, Visit visit) {
  for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) visit(cv->fa[k]);
}

// The sign of face f's flow as detect_spreading_faces takes it: from a
// table of signs, or straight from the flows.
struct SSignTable {
  const int8_t* sign;
  int8_t operator()(int32_t f) const { return sign[f]; }
};
struct SFlowSigns {
  const double* Mf;
  int8_t operator()(int32_t f) const { return Mf[f] >= 0.0 ? 1 : -1; }
};

// The area of the cell's a-faces on `side` whose sign differs from s.
template <class SignOf>
double other_sign_area(const CV* cv, int side, int8_t s, SignOf sign_of) {
  double area = 0.0;
  for_each_face_on_side(cv, side, [&](const FACE_A* fa) {
    if (sign_of(fluid_fa_index(fa)) != s) area += kept_fa_area(fa);
  });
  return area;
}

// Whether the cell has an a-face on `side` whose sign differs from s.
template <class SignOf>
bool has_other_sign(const CV* cv, int side, int8_t s, SignOf sign_of) {
  for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k)
    if (sign_of(fluid_fa_index(cv->fa[k])) != s) return true;
  return false;
}

// Kept out of line, as is the weight below: the cell loops that call them
// run fewer instructions so. The case needs only whether a face of the
// other sign is beside the face, not its area.
template <class SignOf>
[[gnu::noinline]] void set_face_case(const FACE_A* F, SignOf sign_of, int axis) {
  const int32_t f = fluid_fa_index(F);
  const int8_t s = sign_of(f);
  const bool found = has_other_sign(F->cv0, 2 * axis, s, sign_of) || has_other_sign(F->cv1, 2 * axis + 1, s, sign_of);
  nCase[f] = static_cast<int8_t>(found ? 11 * s : s);
}

// The low cell's share of a spreading face, from the other sign's area
// beside it (on the low cell's low side or the high cell's high side).
template <class SignOf>
[[gnu::noinline]] double spreading_weight(int32_t f, SignOf sign_of) {
  const FACE_A* F = &Fa_fluid.faces[f];
  const int axis = F->get_axis();
  const int8_t s = sign_of(f);
  const double m = other_sign_area(F->cv0, 2 * axis, s, sign_of);
  const double a = other_sign_area(F->cv1, 2 * axis + 1, s, sign_of);
  const double H = 0.5 * std::min(std::max(m, a) / kept_fa_area(F), 1.0);
  return s == 1 ? 1.0 - H : H;
}

bool is_spreading(int8_t dir) { return dir == FACE_MIXED || dir == -FACE_MIXED; }

// SpreadingWeights for the cases just set, in face order, each face's
// weight from weight_of(f). The table keeps
// its room from step to step while it is neither too small nor more than
// twice too large, so that a step makes it anew only when the count moves.
template <class WeightOf>
bool keep_spreading_weights(WeightOf weight_of) {
  size_t count = 0;
  for (int32_t f = 0; f < Fa_fluid.count; ++f) count += is_spreading(nCase[f]) ? 1 : 0;
  const size_t room = SpreadingWeights.capacity();
  if (room < count || room > 2 * count) {
    SpreadingWeights.release();
    try {
      SpreadingWeights.reserve(count);
    } catch (const std::bad_alloc&) {
      slv_printf("ERROR: detect_spreading_faces(): not enough memory for the weights of %zu spreading faces\n",
                 count);
      return false;
    }
  }
  SpreadingWeights.clear();
  for (int32_t f = 0; f < Fa_fluid.count; ++f) {
    if (!is_spreading(nCase[f])) continue;
    SpreadingWeights.push_back({f, weight_of(f)});
  }
  return true;
}

// A w-face of the cell on `side` whose code is below 1 (a wall or a face
// without an opening condition).
bool has_wall_on_side(const CV* cv, int side) {
  for (int k = 0; k < cv->n_fw; ++k)
    if (cv->fw[k]->get_brick_side() == side && fw_WType[cv->fw[k]->fid] < 1) return true;
  return false;
}

// Adds `value` to the first entry of row i whose column is `column`.
void add_to_entry(int32_t i, int32_t column, double value) {
  for (uint16_t k = 0; k < kB[i]; ++k)
    if (jB[i][k] == column) {
      MatB[i][k] += value;
      return;
    }
}

void unit_row(int32_t i) {
  for (uint16_t k = 0; k < kB[i]; ++k) MatB[i][k] = k == kDB[i] ? 1.0 : 0.0;
}

// S/d per a-face of the cell, d the mean of the two brick sizes along the
// face's axis.
void add_face_couplings(const CV* cv) {
  for (int side = 0; side < 6; ++side)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* far = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      const int axis = side / 2;
      const double coef = kept_fa_area(fa) / ((cv->brick->get_size(axis) + far->brick->get_size(axis)) / 2.0);
      add_to_entry(cv->id, far->id, -coef);
      add_to_entry(cv->id, cv->id, coef);
    }
}

void add_fixed_pressures(const CV* cv) {
  double s[3];
  cv->brick->get_sizes(s);
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    if (fw_WType[w->fid] <= 0 || !is_pressure_fixing_setup(get_fw_setup_code(w->fid))) continue;
    double g = 0.0;
    for (int a = 0; a < 3; ++a) g += std::fabs(w->normal[a]) / s[a];
    g *= w->area;
    add_to_entry(cv->id, cv->id, g);
    rhs[cv->id] += g * fw_U[w->fid][0];
  }
}

void raise_diagonal(int32_t i) {
  double others = 0.0;
  for (uint16_t k = 0; k < kB[i]; ++k)
    if (k != kDB[i]) others += std::fabs(MatB[i][k]);
  if (MatB[i][kDB[i]] < others) MatB[i][kDB[i]] = others;
}

}  // namespace

bool is_pressure_fixing_setup(int32_t code) { return code == 4 || code == 5 || code == 11 || code == 111; }

void open_area_fractions(const CV* cell, double out[6]) {
  for (int side = 0; side < 6; ++side) {
    double open = 0.0;
    for (int k = cell->side_start[side]; k < cell->side_start[side + 1]; ++k) open += kept_fa_area(cell->fa[k]);
    out[side] = open / cell->brick->get_side_area(side / 2);
  }
}

int build_init_pressure_matrix(const int32_t* exclude_flags) {
  if (alloc_mem_n_def_B() == 0 || alloc_MatB() == 0) return 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for (uint16_t k = 0; k < kB[i]; ++k) MatB[i][k] = 0.0;
    if (cv->subdomain->LC != 0 || exclude_flags[cv->subdomain->index] != 0) {
      unit_row(i);
      continue;
    }
    add_face_couplings(cv);
    add_fixed_pressures(cv);
    raise_diagonal(i);
  }
  return 1;
}

int detect_spreading_faces(const double* Mf) {
  bool kept = false;
  // On several threads each face's case reads the signs of its
  // neighbours' flows straight from Mf, and the spreading faces' weights
  // are made beside their cases, into a table that the weights' list then
  // takes in face order. Each a-face is a high face of one cell: the cells
  // write only their own faces' cases and weights.
  CScratchArray<double> weights(mem__c_im_solver__nCase_prl);
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1 &&
      weights.TakeUnzeroed(static_cast<uint64_t>(std::max<int32_t>(Fa_fluid.count, 0)))) {
    const SFlowSigns sign_of{Mf};
    parallel_items(nFCV, [sign_of, &weights](int64_t i) {
      for (int axis = 0; axis < 3; ++axis)
        for_each_face_on_side(pFCV[i], 2 * axis + 1, [&](const FACE_A* fa) {
          set_face_case(fa, sign_of, axis);
          const int32_t f = fluid_fa_index(fa);
          if (is_spreading(nCase[f])) weights[static_cast<uint64_t>(f)] = spreading_weight(f, sign_of);
        });
    });
    kept = keep_spreading_weights([&weights](int32_t f) { return weights[static_cast<uint64_t>(f)]; });
  } else {
    int8_t* sign = nullptr;
    if (m_alloc_array_1a(static_cast<uint32_t>(Fa_fluid.count), &sign, mem__c_im_solver__nCase_prl) == 0) return 0;
    for (int32_t i = 0; i < nFCV; ++i)
      for (int axis = 0; axis < 3; ++axis)
        for_each_face_on_side(pFCV[i], 2 * axis + 1, [&](const FACE_A* fa) {
          const int32_t f = fluid_fa_index(fa);
          sign[f] = Mf[f] >= 0.0 ? 1 : -1;
        });
    const SSignTable sign_of{sign};
    for (int32_t i = 0; i < nFCV; ++i)
      for (int axis = 0; axis < 3; ++axis)
        for_each_face_on_side(pFCV[i], 2 * axis + 1, [&](const FACE_A* fa) { set_face_case(fa, sign_of, axis); });
    kept = keep_spreading_weights([sign_of](int32_t f) { return spreading_weight(f, sign_of); });
    m_free(&sign);
  }
  if (!kept) return 0;
  const auto spreading = static_cast<int32_t>(SpreadingWeights.size());
  if (spreading > 0 && Fa_fluid.count > 0)
    slv_printf("Detect spreading a-faces: %g percent\n", 100.0 * spreading / Fa_fluid.count);
  return 1;
}

double spreading_face_weight(int32_t f, int8_t dir) {
  if (!is_spreading(dir)) return 0.0;
  return SpreadingWeights.weight_of(f);
}

namespace {

// Cell i's mass before and after the step and its mass change rate.
struct SCellMass {
  double before, after, rate;
};
[[gnu::always_inline]] inline SCellMass cell_mass(int32_t i) {
  const CV* cv = pFCV[i];
  const double V = cv->brick->get_volume();
  const int32_t n = cv->subdomain->n_base;
  return {V * cv->U[4], V * cv->Us[4], V * (cv->Us[n] - cv->U[n]) / tau[i]};
}

}  // namespace

double rel_mass_change() {
  double M0 = 0.0, M1 = 0.0, D = 0.0;
  const auto add = [&](const SCellMass& m) { M0 += m.before, M1 += m.after, D += m.rate; };
  // On several threads the cells' terms are made into a table, then summed
  // in cell order.
  CScratchArray<SCellMass> terms(mem__c_im_solver__Utmp);
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1 && terms.TakeUnzeroed(static_cast<uint64_t>(nFCV))) {
    parallel_items(nFCV, [&terms](int64_t i) { terms[static_cast<uint64_t>(i)] = cell_mass(static_cast<int32_t>(i)); });
    for (int32_t i = 0; i < nFCV; ++i) add(terms[static_cast<uint64_t>(i)]);
  } else {
    for (int32_t i = 0; i < nFCV; ++i) add(cell_mass(i));
  }
  MassChangeLargest = std::max(MassChangeLargest, std::fabs(D));
  MassChangeIndicator = MassChangeLargest > 0.0 ? std::fabs(D) / MassChangeLargest : 1.0;
  return M0 > 0.0 ? std::fabs(M1 - M0) / M0 : 0.0;  // no fluid mass, no relative change
}

void reset_new_values() {
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    for (int v = 0; v <= 3; ++v) cv->Us[v] = cv->U[v];
    for (int k = 0; k < cv->n_fw; ++k) {
      const FACE_W* w = cv->fw[k];
      const int8_t code = fw_WType[w->fid];
      const int32_t o = code > 0 ? Face_fo.fid_map[w->fid] : -1;
      if (o >= 0 && (code == 5 || (code == 4 && InletBC[o] != 0))) Vnew_fo[o] = p_fo[o][0];
    }
  }
}

namespace {

// The wall marks of the a-faces on cell cv's low sides; their count of
// walls.
[[gnu::always_inline]] inline int32_t mark_low_faces(const CV* cv) {
  int32_t walls = 0;
  for (int axis = 0; axis < 3; ++axis)
    for_each_face_on_side(cv, 2 * axis, [&](const FACE_A* fa) {
      const CV* far = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      const bool wall = has_wall_on_side(cv, 2 * axis) || has_wall_on_side(far, 2 * axis + 1);
      face_ns[fluid_fa_index(fa)] = wall ? static_cast<uint8_t>(axis + 1) : kNoWall;
      walls += wall ? 1 : 0;
    });
  return walls;
}

}  // namespace

int32_t mark_face_ns() {
  if (nFCV < kThreadedItemsMin || solver_threads() <= 1) {
    int32_t marked = 0;
    for (int32_t i = 0; i < nFCV; ++i) marked += mark_low_faces(pFCV[i]);
    return marked;
  }
  // Each a-face is a low face of one cell: the cells write only their own
  // faces' marks; the count is a whole number, the same in any order.
  std::atomic<int32_t> marked{0};
  parallel_items(nFCV, [&marked](int64_t i) {
    const int32_t walls = mark_low_faces(pFCV[i]);
    if (walls != 0) marked.fetch_add(walls, std::memory_order_relaxed);
  });
  return marked.load();
}

int calc_opening_velocity() {
  for (int32_t o = 0; o < Face_fo.count; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    if (fw_WType[w->fid] != 4 || InletBC[o] == 0) continue;
    const CV* cv = w->r_cv != nullptr ? w->r_cv : w->l_cv;
    const double rho = cv->U[4];
    const double c = tau[cv->id] * hwn_fo[o];
    const double t = c / rho;
    const double* d = fw_U[w->fid] + 1;
    double m = 0.0;
    if (cv->subdomain->rotating != 0) {
      double frame[3];
      calc_Urot(nullptr, cv, rho, frame);
      m = frame[0] * d[0] + frame[1] * d[1] + frame[2] * d[2];
    }
    const double s = c * (cv->U[0] - fw_U[w->fid][0]) + m - p_fo[o][0];
    double v = m - s;  // the limit of both branches as t goes to 0
    if (t != 0.0)
      v = s > 0.0 ? m + (1.0 - std::sqrt(1.0 + 2.0 * t * s)) / t : m + (std::sqrt(1.0 - 2.0 * t * s) - 1.0) / t;
    V_AP_fo[o] = v < 0.0 ? 0.0 : v;
  }
  return 1;
}

namespace {

// Adds `value` to the entry of `column` in row i of the given structure.
void add_to_row(double* const* rows, int32_t* const* cols, const uint16_t* lengths, int32_t i, int32_t column,
                double value) {
  for (uint16_t k = 0; k < lengths[i]; ++k)
    if (cols[i][k] == column) {
      rows[i][k] += value;
      return;
    }
}

// Cell i's time term V / tau on the three diagonals, and its right-hand
// sides from Us slots 1..3, which restart from U.
[[gnu::always_inline]] inline void add_time_term_and_gather_rhs(int32_t i) {
  CV* cv = pFCV[i];
  const double t = cv->brick->get_volume() / tau[i];
  for (auto& d : D_MatAC) d[static_cast<uint32_t>(i)] += t;
  for (int c = 0; c < 3; ++c) {
    rhs3_me[c][i] = cv->Us[1 + c];
    cv->Us[1 + c] = cv->U[1 + c];
  }
}

int finish_momentum_solve(int count, double res0, double res) {
  if (count == ME_SOLVE_NOTHING_OR_STOPPED) return IMPL_FAILED;
  slv_printf("ME: nitU_coupled=%3d res0L2=%18.8e resL2=%18.8e \n", count, res0, res);
  if (count == ME_SOLVE_DIVERGED) return IMPL_NOT_CONVERGED;
  if (count == ME_SOLVE_OUT_OF_MEMORY) {
    slv_printf("Error 1003 occures in ImplSolvConvDiff()\n");
    return IMPL_FAILED;
  }
  flowpar_solved[1] = flowpar_solved[2] = flowpar_solved[3] = 1;
  return IMPL_SOLVED;
}

int solve_momentum() {
  sw_check_pause_stop();
  if (rhs3_me == nullptr || add_3 == nullptr || colF == nullptr || mga_par == nullptr) return IMPL_FAILED;
  if (nFCV < kThreadedItemsMin || solver_threads() <= 1) {
    for (int32_t i = 0; i < nFCV; ++i) add_time_term_and_gather_rhs(i);
  } else {
    parallel_items(nFCV, [](int64_t i) { add_time_term_and_gather_rhs(static_cast<int32_t>(i)); });
  }
  const size_t n = static_cast<size_t>(std::max(nSubdom, 1));
  CSubdomTable<double> eps0(n, 0.0), eps1(n), eps2(n);
  CSubdomTable<double>* eps[3] = {&eps0, &eps1, &eps2};
  calc_abs_tolerance(1, eps0.data());
  std::copy(eps0.data(), eps0.data() + n, eps1.data());
  std::copy(eps0.data(), eps0.data() + n, eps2.data());
  scale_momentum_tolerances(D_MatAC[0], D_MatAC[1], D_MatAC[2], eps[0]->data(), eps[1]->data(), eps[2]->data());
  if (ME_block_mode != 0 && (nFCV < kThreadedItemsMin || solver_threads() <= 1)) {
    for (int c = 0; c < 3; ++c) {
      for (int32_t i = 0; i < nFCV; ++i) add_3[c][c][i] += D_MatAC[c][static_cast<uint32_t>(i)];
      free_array2d(&D_MatAC[c]);
    }
  } else if (ME_block_mode != 0) {
    parallel_items(nFCV, [](int64_t i) {
      for (int c = 0; c < 3; ++c) add_3[c][c][i] += D_MatAC[c][static_cast<uint32_t>(i)];
    });
    for (auto& d : D_MatAC) free_array2d(&d);
  }
  const double* e[3] = {eps[0]->data(), eps[1]->data(), eps[2]->data()};
  double res0 = 0.0, res = 0.0;
  const int count = MG_coupled_momentum_solve(&mg_fluid, lmgLow, lmgFinest, 2, colF, mga_par[0], mgj_imp_par[0], e,
                                              &res0, &res);
  return finish_momentum_solve(count, res0, res);
}

}  // namespace

int ImplSolvConvDiff() {
  rt_profile_begin("3m-solver");
  const int result = solve_momentum();
  rt_profile_end("3m-solver");
  return result;
}

namespace {

// The outflow of the cell's flux and pressure openings on its diagonal.
[[gnu::always_inline]] inline void add_outflow_openings(double* const* rows, const uint16_t* diagpos, const CV* cv,
                                                        int32_t i) {
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int8_t code = fw_WType[w->fid];
    const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[w->fid] : -1;
    if ((code != 3 && code != 4) || o < 0 || InletBC[o] != 0) continue;
    rows[i][diagpos[i]] += Uwn_fo[o] * w->area / cv->U[4];
  }
}

// The upwind-biased convection of one a-face in row `row` alone: minus in
// the row of its low cell, plus in its high cell's, as the cell-by-cell
// loop adds them to both.
void add_face_convection_to_row(double* const* rows, int32_t* const* cols, const uint16_t* lengths,
                                const FACE_A* fa, int32_t row) {
  const int32_t f = fluid_fa_index(fa);
  double c[2];
  int32_t cells[2];
  const int n = biased_row(fa->cv0, fa->cv1, kept_fa_area(fa), nCase[f], Mf[f], c, cells);
  const bool low = fa->cv0->id == row, high = fa->cv1->id == row;
  for (int k = 0; k < n; ++k) {
    if (low) add_to_row(rows, cols, lengths, row, cells[k], -c[k]);
    if (high) add_to_row(rows, cols, lengths, row, cells[k], c[k]);
  }
}

// The most faces a row on the threads takes from its low sides.
constexpr int kRowInFacesMax = 48;

// Whether cell i's high-side a-faces start from it and its low-side ones
// (at most kRowInFacesMax) end in it.
bool cell_faces_start_on_their_low_side(int32_t i) {
  const CV* cv = pFCV[i];
  if (cv->id != i) return false;
  int low = 0;
  for (int axis = 0; axis < 3; ++axis) low += cv->side_start[2 * axis + 1] - cv->side_start[2 * axis];
  if (low > kRowInFacesMax) return false;
  for (int side = 0; side < 6; ++side)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k)
      if ((side % 2 == 1 ? cv->fa[k]->cv0 : cv->fa[k]->cv1) != cv) return false;
  return true;
}

// The answer for the mesh it was found for, while the mesh's structures
// are kept.
CMeshKeptAnswer low_side_answer;

// Whether every fluid cell's faces start on their low side, as the rows on
// the threads take them: the cells checked on the solver's threads.
bool faces_start_on_their_low_side() {
  bool kept = false;
  if (low_side_answer.Find(&kept)) return kept;
  std::atomic<bool> holds{true};
  parallel_items(nFCV, [&holds](int64_t i) {
    if (holds.load(std::memory_order_relaxed) && !cell_faces_start_on_their_low_side(static_cast<int32_t>(i)))
      holds.store(false, std::memory_order_relaxed);
  });
  return low_side_answer.Keep(holds.load());
}

// A face that ends in a row, found on the row's low sides, with where the
// cell-by-cell loop meets it: the face's low cell, and its place among
// that cell's faces.
struct SInFace {
  int32_t cell, place;
  const FACE_A* fa;
};

// The faces of other cells that end in cell cv (found on its low sides, as
// faces_start_on_their_low_side allows) in the order a loop over the cells
// that walks each cell's high faces meets them: by cell, then place. Their
// count.
int in_faces_in_loop_order(const CV* cv, SInFace in[kRowInFacesMax]) {
  int count = 0;
  for (int axis = 0; axis < 3; ++axis)
    for_each_face_on_side(cv, 2 * axis, [&](const FACE_A* fa) {
      const CV* from = fa->cv0;
      const int32_t j = from->id;
      // The loop meets a face from the row's own cell among its own, and
      // none from a cell it does not visit.
      if (from == cv || j < 0 || j >= nFCV || pFCV[j] != from) return;
      int32_t place = from->side_start[2 * axis + 1];
      while (place < from->side_start[2 * axis + 2] && from->fa[place] != fa) ++place;
      int at = count++;
      for (; at > 0 && (in[at - 1].cell > j || (in[at - 1].cell == j && in[at - 1].place > place)); --at)
        in[at] = in[at - 1];
      in[at] = {j, place, fa};
    });
  return count;
}

// add_mom_convection on several threads: each row sums on its own the
// terms of the faces that reach it, in the order of the cell-by-cell
// loop: the faces of earlier cells that end in it, its own faces, its
// openings, the faces of later cells that end in it. Each face's row is a
// function of the face, made by both of its rows. Each row thus gets the
// one-thread loop's sums, bit for bit.
void add_mom_convection_on_threads(double* const* rows, int32_t* const* cols, const uint16_t* lengths,
                                   const uint16_t* diagpos) {
  parallel_items(nFCV, [&](int64_t r) {
    const CV* cv = pFCV[r];
    const auto row = static_cast<int32_t>(r);
    SInFace in[kRowInFacesMax];
    const int count = in_faces_in_loop_order(cv, in);
    int e = 0;
    for (; e < count && in[e].cell < row; ++e) add_face_convection_to_row(rows, cols, lengths, in[e].fa, row);
    for (int axis = 0; axis < 3; ++axis)
      for_each_face_on_side(cv, 2 * axis + 1,
                            [&](const FACE_A* fa) { add_face_convection_to_row(rows, cols, lengths, fa, row); });
    add_outflow_openings(rows, diagpos, cv, row);
    for (; e < count; ++e) add_face_convection_to_row(rows, cols, lengths, in[e].fa, row);
  });
}

}  // namespace

void add_mom_convection(double* const* rows, int32_t* const* cols, const uint16_t* lengths,
                        const uint16_t* diagpos) {
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1 && faces_start_on_their_low_side()) {
    add_mom_convection_on_threads(rows, cols, lengths, diagpos);
    return;
  }
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for (int axis = 0; axis < 3; ++axis)
      for_each_face_on_side(cv, 2 * axis + 1, [&](const FACE_A* fa) {
        const int32_t f = fluid_fa_index(fa);
        double c[2];
        int32_t cells[2];
        const int n = biased_row(fa->cv0, fa->cv1, kept_fa_area(fa), nCase[f], Mf[f], c, cells);
        for (int k = 0; k < n; ++k) {
          add_to_row(rows, cols, lengths, fa->cv0->id, cells[k], -c[k]);
          add_to_row(rows, cols, lengths, fa->cv1->id, cells[k], c[k]);
        }
      });
    add_outflow_openings(rows, diagpos, cv, i);
  }
}

namespace {

double cell_viscosity(const CV* cell) {
  double d[FLOWPAR_MAX];
  DiffInc_pick(cell, d);
  return d[1];
}

double distance_to(const FACE_W* face, const CV* cell) {
  return face->l_cv == cell ? face->get_dist_cv0() : face->get_dist_cv1();
}

}  // namespace

namespace {

// The shear of a face of unit normal n and conductance b (viscosity times
// area over distance) on a cell of density rho and velocity uc, towards
// the velocity ub along the face: its tangential part.
void tangential_shear(double b, const double n[3], double rho, const double ub[3], const double uc[3], double rhs3[3],
                      double block9[9]) {
  for (int j = 0; j < 3; ++j) {
    const double g = b * (1.0 - n[j] * n[j]);
    double cross = 0.0;
    for (int l = 0; l < 3; ++l)
      if (l != j) cross += (ub[l] - uc[l]) * n[l];
    rhs3[j] += g * ub[j] - b * n[j] * cross;
    block9[4 * j] += g / rho;
  }
}

}  // namespace

void wall_shear_tangential(const FACE_W* face, const CV* cell, const double ub[3], const double uc[3],
                           double rhs3[3], double block9[9]) {
  const double b = cell_viscosity(cell) * face->area / distance_to(face, cell);
  tangential_shear(b, face->normal, cell->U[4], ub, uc, rhs3, block9);
}

void wall_shear_sizes(const FACE_W* face, const CV* cell, const double u[3], double rhs3[3], double block9[9]) {
  double sizes[3];
  cell->brick->get_sizes(sizes);
  double s = 0.0;
  for (int j = 0; j < 3; ++j) s += std::fabs(face->normal[j]) / sizes[j];
  s *= cell_viscosity(cell) * face->area;
  for (int j = 0; j < 3; ++j) {
    rhs3[j] += s * u[j];
    block9[4 * j] += s / cell->U[4];
  }
}

namespace {

// |m|^2 / (2 rho), m the momentum relative to the frame of a rotating subdomain.
double kinetic_energy_density(const CV* cv) {
  const double rho = cv->U[4];
  double m[3] = {cv->U[1], cv->U[2], cv->U[3]};
  if (cv->subdomain->rotating != 0) {
    double uf[3];
    calc_Urot(nullptr, cv, 1.0, uf);
    for (int j = 0; j < 3; ++j) m[j] -= rho * uf[j];
  }
  return (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) / (2.0 * rho);
}

}  // namespace

namespace {

// Conv[1] of every cell from the a-faces' fluxes: minus in the low cell,
// plus in the high one, in cell order.
void sum_ke_fluxes_by_cells(const double* flux, const SFluidFaceIndexer& places) {
  for (int32_t i = 0; i < nFCV; ++i)
    for (int axis = 0; axis < 3; ++axis)
      for_each_face_on_side(pFCV[i], 2 * axis + 1, [&](const FACE_A* fa) {
        const double D = flux[places.index(fa)];
        Conv[1][static_cast<uint32_t>(i)] -= D;
        Conv[1][static_cast<uint32_t>(fa->cv1->id)] += D;
      });
}

// The same on the solver's threads: each cell sums its own fluxes in the
// order of the cell-by-cell loop.
void sum_ke_fluxes_by_rows(const double* flux, const SFluidFaceIndexer& places) {
  parallel_items(nFCV, [flux, &places](int64_t r) {
    const CV* cv = pFCV[r];
    SInFace in[kRowInFacesMax];
    const int count = in_faces_in_loop_order(cv, in);
    double sum = 0.0;
    int e = 0;
    for (; e < count && in[e].cell < r; ++e) sum += flux[places.index(in[e].fa)];
    for (int axis = 0; axis < 3; ++axis)
      for_each_face_on_side(cv, 2 * axis + 1, [&](const FACE_A* fa) { sum -= flux[places.index(fa)]; });
    for (; e < count; ++e) sum += flux[places.index(in[e].fa)];
    Conv[1][static_cast<uint32_t>(r)] = sum;
  });
}

}  // namespace

int add_ke_diffusion() {
  // The cells' kinetic energies, then after them the flux of each a-face,
  // from the step's scratch store (a heap request would first hand the
  // store's idle blocks back to the heap). Each is written before it is
  // read: the energies of the fluid cells, the fluxes of their high faces.
  const auto cells = static_cast<uint64_t>(nFCV) + 1;
  const auto faces = static_cast<uint64_t>(std::max<int32_t>(Fa_fluid.count, 0));
  auto* Utmp =
      static_cast<double*>(scratch_take_unzeroed((cells + faces) * sizeof(double), mem__c_im_solver__Utmp));
  if (Utmp == nullptr) {
    for (int32_t i = 0; i < nFCV; ++i) Conv[1][static_cast<uint32_t>(i)] = 0.0;
    return 0;
  }
  double* flux = Utmp + cells;
  parallel_items(nFCV, [Utmp](int64_t i) {
    Conv[1][static_cast<uint32_t>(i)] = 0.0;
    Utmp[i] = kinetic_energy_density(pFCV[i]);
  });
  const int32_t heat = nBasePar - 1;
  const SDiffusionChoice known = nFCV > 0 ? diffusion_choice(pFCV[0], heat) : SDiffusionChoice{};
  // The fluxes on the solver's threads (each a-face lies on the high side
  // of one cell), summed into the cells in cell order.
  const SKeptAreaReader areas;
  const SFluidFaceIndexer places;
  parallel_items(nFCV, [Utmp, flux, heat, &known, &areas, &places](int64_t i) {
    for (int axis = 0; axis < 3; ++axis)
      for_each_face_on_side(pFCV[i], 2 * axis + 1, [&](const FACE_A* fa) {
        double d[2] = {0.0, 0.0}, d2[2];
        int32_t row_cells[2];
        diff_row(fa, heat, 0, d, d2, row_cells, known);
        flux[places.index(fa)] = (d[0] * Utmp[i] + d[1] * Utmp[fa->cv1->id]) * areas.area(fa);
      });
  });
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1 && faces_start_on_their_low_side())
    sum_ke_fluxes_by_rows(flux, places);
  else
    sum_ke_fluxes_by_cells(flux, places);
  scratch_give(&Utmp);
  return 1;
}

namespace {

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// What the terms of one w-face read.
struct SWallFace {
  const FACE_W* w;
  const CV* cell;
  const double* n;   // unit normal into the fluid
  double A;          // area
  double rho;        // the cell's density
  const double* m;   // the cell's momentum (U slots 1..3)
  double uc[3];      // the cell's velocity
};

// The normal term: G_j = g A n_j, entries (j, l <= j) gain G_j n_l.
void add_normal_term(const SWallFace& f, double g, double block9[9], double G[3]) {
  for (int j = 0; j < 3; ++j) {
    G[j] = g * f.A * f.n[j];
    for (int l = 0; l <= j; ++l) block9[3 * j + l] += G[j] * f.n[l];
  }
}

// rhs3 += A s Conv_fw of the face (s = 1 for the full stress).
void add_wall_stress(const SWallFace& f, double s, double rhs3[3]) {
  const int32_t k = Face_fw.fid_map != nullptr ? Face_fw.fid_map[f.w->fid] : -1;
  if (k < 0) return;
  for (int j = 0; j < 3; ++j)
    if (Conv_fw[j] != nullptr) rhs3[j] += f.A * s * Conv_fw[j][k];
}

bool takes_wall_stress(const FACE_W* w) {
  const int32_t code = get_fw_setup_code(w->fid);
  return code == 11 || code == 111;
}

// The normal term of a wall: g = |n . m| / rho.
void add_wall_normal(const SWallFace& f, double block9[9]) {
  double G[3];
  add_normal_term(f, std::fabs(dot3(f.n, f.m)) / f.rho, block9, G);
}

// A rim face of a developed inflow stands for the opening and the wall
// beside it in one tilted face. Its opening part (its area across the
// inflow's direction d) takes the inflow's viscous coupling as a whole
// opening face does; the rest of its area vector is the wall, on which the
// fluid sticks: a wall at rest at the cell's half size along its normal.
// Taken as one face towards the inflow's velocity, the wall part dragged
// the cell towards the inflow's speed at the rim instead of rest.
void rim_face_shear(const SWallFace& f, const double* phi, double rhs3[3], double block9[9]) {
  const double length = std::sqrt(dot3(phi + 1, phi + 1));
  if (!(length > 0.0)) return;
  double d[3], wall[3], sizes[3];
  for (int j = 0; j < 3; ++j) d[j] = phi[1 + j] / length;
  const double open = dot3(f.n, d);
  for (int j = 0; j < 3; ++j) wall[j] = f.n[j] - open * d[j];
  f.cell->brick->get_sizes(sizes);
  const double mu = cell_viscosity(f.cell);
  double across = 0.0, half = 0.0;
  for (int j = 0; j < 3; ++j) across += std::fabs(d[j]) / sizes[j];
  const double s = mu * f.A * std::fabs(open) * across;
  for (int j = 0; j < 3; ++j) {
    rhs3[j] += s * phi[1 + j] / phi[4];
    block9[4 * j] += s / f.rho;
  }
  const double w = std::sqrt(dot3(wall, wall));
  if (!(w > 1e-9)) return;
  for (int j = 0; j < 3; ++j) wall[j] /= w, half += 0.5 * std::fabs(wall[j]) * sizes[j];
  const double rest[3] = {0.0, 0.0, 0.0};
  tangential_shear(mu * f.A * w / half, wall, f.rho, rest, f.uc, rhs3, block9);
}

void flux_opening(const SWallFace& f, int32_t o, double rhs3[3], double block9[9]) {
  const double* phi = fw_U[f.w->fid];
  const double rho_b = phi[4];
  const bool inlet = InletBC[o] != 0;
  const double rho_s = inlet ? rho_b : f.rho;
  if (inlet)
    for (int j = 0; j < 3; ++j) rhs3[j] += Uwn_fo[o] * f.A / rho_b * phi[1 + j];
  if (f.w->is_type_d()) {
    // An inflowing ring piece takes its shear, like an outflowing one,
    // towards the velocity the rings give for it.
    double ub[3] = {phi[1] / rho_b, phi[2] / rho_b, phi[3] / rho_b};
    if (BcModelKernels.ring_face_shear != nullptr) BcModelKernels.ring_face_shear(f.w, ub);
    wall_shear_tangential(f.w, f.cell, ub, f.uc, rhs3, block9);
  } else if (takes_wall_stress(f.w)) {
    add_wall_stress(f, 1.0, rhs3);
  } else if (inlet && developed_inflow_rim_face(f.w)) {
    rim_face_shear(f, phi, rhs3, block9);
  } else {
    const double u[3] = {phi[1] / rho_s, phi[2] / rho_s, phi[3] / rho_s};
    wall_shear_sizes(f.w, f.cell, u, rhs3, block9);
  }
  // The normal momentum is held towards the face's flux; across a ring
  // piece the flux is that of the absolute momentum, the cell's less the
  // frame's normal part there.
  const double frame_n = ring_piece_frame_normal_momentum(f.w, f.cell);
  double G[3];
  add_normal_term(f, std::fabs(dot3(f.n, f.m) - frame_n - Uwn_fo[o]) / (2.0 * rho_s), block9, G);
  for (int j = 0; j < 3; ++j) rhs3[j] += (Uwn_fo[o] + frame_n) * G[j];
}

// rho_b times the opening's tangential velocity without its normal part.
void opening_swirl(const SWallFace& f, const double* phi, double t[3]) {
  opening_tangential_velocity(f.w, t);
  project_tangential(phi[4], phi + 1, f.n, t);
}

void pressure_opening(const SWallFace& f, int32_t o, double rhs3[3], double block9[9]) {
  const double* phi = fw_U[f.w->fid];
  const double rho_b = phi[4];
  const bool inlet = InletBC[o] != 0;
  if (inlet) {
    double t[3], m[3];
    opening_swirl(f, phi, t);
    const double along = dot3(f.n, phi + 1);
    for (int j = 0; j < 3; ++j) m[j] = (along != 0.0 ? Uwn_fo[o] * phi[1 + j] / along : 0.0) + t[j];
    const double q = f.A * dot3(f.n, m) / rho_b;
    for (int j = 0; j < 3; ++j) rhs3[j] += q * m[j];
  }
  if (f.w->is_type_d()) {
    // The shear across a ring piece acts towards the velocity the rings
    // give for it (in the frame of the face's cell: the mean of both
    // sides). Without that service, the opening's velocity or the values
    // the ring exchanges: taken at rest, the piece would be a wall at rest
    // in each side's frame, and no shear would cross a ring without
    // through-flow.
    double ub[3] = {0.0, 0.0, 0.0};
    if (BcModelKernels.ring_face_shear != nullptr) {
      BcModelKernels.ring_face_shear(f.w, ub);
    } else if (Uw_AP_fo[0] != nullptr) {
      for (int j = 0; j < 3; ++j) ub[j] = Uw_AP_fo[j][o] / rho_b;
    } else if (BcModelKernels.ring_face_bc != nullptr) {
      double ring[FLOWPAR_MAX] = {}, flux = 0.0;
      BcModelKernels.ring_face_bc(f.w, ring, &flux);
      const double rho = ring[4] > 0.0 ? ring[4] : f.rho;
      for (int j = 0; j < 3; ++j) ub[j] = ring[1 + j] / rho;
    }
    wall_shear_tangential(f.w, f.cell, ub, f.uc, rhs3, block9);
  } else if (takes_wall_stress(f.w)) {
    add_wall_stress(f, 1.0, rhs3);
  } else if (!inlet) {
    wall_shear_sizes(f.w, f.cell, f.uc, rhs3, block9);
  }
}

void fan_opening(const SWallFace& f, int32_t o, double rhs3[3]) {
  const double* phi = fw_U[f.w->fid];
  double t[3];
  opening_swirl(f, phi, t);
  const double q = Uwn_fo[o] * f.A / phi[4];
  for (int j = 0; j < 3; ++j) rhs3[j] += q * (std::fabs(p_fo[o][0]) * phi[1 + j] + t[j]);
}

void real_wall(const SWallFace& f, double rhs3[3], double block9[9]) {
  const int32_t k = Face_frw.fid_map != nullptr ? Face_frw.fid_map[f.w->fid] : -1;
  double uw[3];
  get_wall_velocity(f.w, uw);
  const bool moving = uw[0] != 0.0 || uw[1] != 0.0 || uw[2] != 0.0;
  const double un = dot3(uw, f.n);
  for (int j = 0; j < 3; ++j) uw[j] -= un * f.n[j];
  if (I_arr[i_slot::kWallFriction] != 0) {
    double fr[3];
    calc_wall_friction_vector(f.w, uw, fr);
    for (int j = 0; j < 3; ++j) uw[j] += fr[j];
  }
  const double c = wall_friction_coefficient(k);
  for (int j = 0; j < 3; ++j) {
    rhs3[j] += c * f.A * f.rho * uw[j];
    block9[4 * j] += c * f.A;
  }
  add_wall_normal(f, block9);
  add_wall_stress(f, k >= 0 && sigma_frw != nullptr ? sigma_frw[k] : 0.0, rhs3);
  if (k < 0) return;
  // The momentum rows take the wall's velocity at the face; its stress is
  // the slip against its motion carried to the cell (wall_turning_at_cell).
  if (moving) {
    double d[3];
    wall_turning_at_cell(f.w, f.cell, d);
    for (int j = 0; j < 3; ++j) uw[j] += d[j];
  }
  const double mn = dot3(f.n, f.m);
  double slip = 0.0;
  for (int j = 0; j < 3; ++j) {
    const double d = f.m[j] - mn * f.n[j] - f.rho * uw[j];
    slip += d * d;
  }
  const double sep = Separation_tau_frw != nullptr ? Separation_tau_frw[k] : 0.0;
  store_flowu_value(FLOWU_FRW, k, 1, std::fabs(c - sep) * std::sqrt(slip));
}

}  // namespace

void wall_block_terms(const CV* cell, double rhs3[3], double block9[9], uint8_t* fixed) {
  for (int j = 0; j < 3; ++j) rhs3[j] = 0.0;
  for (int j = 0; j < 9; ++j) block9[j] = 0.0;
  *fixed = 0;
  const uint8_t fixes = ME_block_mode != 0 ? 0 : 3;
  for (int k = 0; k < cell->n_fw; ++k) {
    const FACE_W* w = cell->fw[k];
    SWallFace f{w, cell, w->normal, w->area, cell->U[4], cell->U + 1, {}};
    for (int j = 0; j < 3; ++j) f.uc[j] = f.m[j] / f.rho;
    const int8_t code = fw_WType[w->fid];
    const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[w->fid] : -1;
    if (code == 0) {
      add_wall_normal(f, block9);
      add_wall_stress(f, 1.0, rhs3);
      *fixed = fixes;
    } else if (code == 3 && o >= 0) {
      flux_opening(f, o, rhs3, block9);
      *fixed = fixes;
    } else if (code == 4 && o >= 0) {
      if (w->is_type_d()) *fixed = fixes;
      pressure_opening(f, o, rhs3, block9);
    } else if (code == 5 && o >= 0) {
      fan_opening(f, o, rhs3);
    } else if (code >= -4 && code <= -1) {
      real_wall(f, rhs3, block9);
      *fixed = fixes;
    }
  }
}

namespace {

bool compressible(const CV* cv) { return cv->subdomain->LC != 0; }

// A partial cell's filter reads only the pressures of cells it never
// changes (cells it would filter are skipped), so the cells run on the
// solver's threads; the count is a whole number, the same in any order.
int32_t filter_incompressible_dp() {
  int32_t count = 0;
  if (nFCV < kThreadedItemsMin || solver_threads() <= 1) {
    for (int32_t i = 0; i < nFCV; ++i)
      if (!compressible(pFCV[i])) count += filter_partial_cell_dp(pFCV[i], pFCV[i]->Us);
  } else {
    std::atomic<int32_t> filtered{0};
    parallel_items(nFCV, [&filtered](int64_t i) {
      CV* cv = pFCV[i];
      if (!compressible(cv) && filter_partial_cell_dp(cv, cv->Us) != 0)
        filtered.fetch_add(1, std::memory_order_relaxed);
    });
    count = filtered.load();
  }
  if (count != 0) slv_printf("dP-inc Filter: dP filtered %ld times\n", static_cast<long>(count));
  return count;
}

// Us[1..3] of cell i gain dtG times the gradient rows applied to dp, and
// its inflowing pressure openings and fans take their new velocity.
[[gnu::always_inline]] inline void correct_momentum(int32_t i) {
  CV* cv = pFCV[i];
  for (int k = 0; k < 3; ++k) {
    double s = 0.0;
    const double* const row = Gr[k][i];
    const int32_t* const cols = jGr[k][i];
    for (uint16_t l = 0; l < kGr[k][i]; ++l) s -= row[l] * pFCV[cols[l]]->Us[0];
    cv->Us[1 + k] -= s * TimeStep;
  }
  const double dp = cv->Us[0];
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int32_t o = Face_fo.fid_map != nullptr ? Face_fo.fid_map[w->fid] : -1;
    if (o < 0) continue;
    const int8_t code = fw_WType[w->fid];
    if (code == 4 && InletBC[o] != 0) Vnew_fo[o] = V_AP_fo[o] - tau[i] * hwn_fo[o] * dp;
    if (code == 5) Vnew_fo[o] = std::fabs(p_fo[o][0]) + hwn_fo[o] * dp;
  }
}

// The new pressure of cell i from its increment.
[[gnu::always_inline]] inline void new_pressure(CV* cv, const int32_t* shift_flags, const double* shift_values) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double p_ref = sd->P_ref;
  double dp = cv->Us[0];
  if (!compressible(cv)) {
    cv->Us[0] = cv->U[0] + dp;
  } else {
    const double P = cv->U[0] + p_ref;
    if (sd->high_mach != 0) dp *= 1.0 - 0.5 * tanh_blend_07(calc_Mach(cv, cv->U));
    const double e = dp / P;
    const double P_new = e >= 0.0 ? std::min(P * (1.0 + e), 1.1 * P) : std::max(P / (1.0 - e), 0.95 * P);
    cv->Us[0] = P_new - p_ref;
    limit_partial_cell_dp(cv, P_new - P);
  }
  if (shift_flags != nullptr && shift_values != nullptr && shift_flags[sd->index] != 0)
    cv->Us[0] += shift_values[sd->index];
  if (compressible(cv) && sd->high_mach != 0 && cv->Us[0] + p_ref < 800.0) cv->Us[0] = 800.0 - p_ref;
}

}  // namespace

void update_pressure_dp(const int32_t* shift_flags, const double* shift_values) {
  filter_incompressible_dp();
  if (nFCV < kThreadedItemsMin || solver_threads() <= 1) {
    for (int32_t i = 0; i < nFCV; ++i) correct_momentum(i);
    for (int32_t i = 0; i < nFCV; ++i) new_pressure(pFCV[i], shift_flags, shift_values);
    return;
  }
  // The momenta read every cell's increment before any cell's pressure
  // takes it; each cell writes only its own values and openings.
  parallel_items(nFCV, [](int64_t i) { correct_momentum(static_cast<int32_t>(i)); });
  parallel_items(nFCV, [shift_flags, shift_values](int64_t i) { new_pressure(pFCV[i], shift_flags, shift_values); });
}
