// Abnormal cell states. See c_bl.h.
#include "solver/core/flow/c_bl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_bl_streamlines.h"
#include "solver/core/flow/c_compress_flux.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_tsolid.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

std::wstring fld_output_name;
double velocity_limit_factor = 0.0;

namespace {

// Default speed limits: multiples of the sound speed in the state check
// (real air tolerates more) and of the bound value in the per-step check.
constexpr double kStateLimit = 10.0;
constexpr double kStateLimitRealAir = 31.0;
constexpr double kBoundLimit = 3.0;
constexpr double kBoundLimitHighSpeed = 1000.0;

void name_dump_file() { fld_output_name = ResultsFolderPrefix + L"r_abnorm.fld"; }

double momentum_magnitude(const double* s) { return std::sqrt(s[1] * s[1] + s[2] * s[2] + s[3] * s[3]); }

// Scales the momentum of `s` down to speed `limit` when it is faster.
void limit_speed(double* s, double limit) {
  const double m = momentum_magnitude(s);
  if (!(m / s[4] > limit)) return;
  const double f = limit * s[4] / m;
  for (int k = 1; k <= 3; ++k) s[k] *= f;
}

// The per-step code of one cell: density first, then the first stored
// value that overflows or is not finite; 0 for a sound cell.
int cell_code(const CV* cell) {
  const double* U = cell->U;
  if (!(U[4] >= 0.0)) return ABNORMAL_CELL_DENSITY;
  for (int32_t k = 0; k < cell->subdomain->n_total; ++k) {
    if (!std::isfinite(U[k])) return ABNORMAL_CELL_NOT_FINITE;
    if (std::fabs(U[k]) > ABNORMAL_VALUE_LIMIT) return ABNORMAL_CELL_OVERFLOW;
  }
  return 0;
}

// Inlined into the per-cell checks, serial and threaded alike.
[[gnu::always_inline]] inline void apply_velocity_bound(CV* cell) {
  const SUBDOMAIN* sd = cell->subdomain;
  if (sd->velocity_bound == 0) return;
  double f = velocity_limit_factor;
  if (f == 0.0) f = sd->high_speed != 0 ? kBoundLimitHighSpeed : kBoundLimit;
  limit_speed(cell->U, f * cell->U[sd->slot_bound]);
}

}  // namespace

void report_abnormal_cv(const CV* cell, int code) {
  slv_printf("\n Iteration   %d\n", CurrentIteration);
  slv_printf("\n Error (%d) found in the cv: nCV=%ld; 0x%llX; U=0x%llX\n", code, static_cast<long>(cell->id),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cell)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cell->U)));
  double c[3], h[3];
  cell->get_center(c);
  cell->brick->get_sizes(h);
  slv_printf(" cv:  X=%g  Y=%g  Z=%g\n", c[0], c[1], c[2]);
  slv_printf(" brick:  dx=%g  dy=%g  dz=%g\n", h[0], h[1], h[2]);
  slv_printf("\n\n");
  for (int32_t k = 0; k < cell->subdomain->n_total; ++k) slv_printf("  U[%d]=%g;", k, cell->U[k]);
  slv_printf("\n\n");
}

namespace {

// check_abnormal_cells on the threads: every cell is bounded and checked at
// once, each writing only its own state and code; the first abnormal cell
// in cell order is then reported, and the cells after it get back the
// momentum they had, as the sweep that stops there leaves them.
int check_abnormal_cells_on_threads() {
  struct SChecked {
    int code;
    double momentum[3];
  };
  std::vector<SChecked> checked(static_cast<size_t>(nFCV));
  parallel_items(nFCV, [&checked](int64_t i) {
    CV* cell = pFCV[i];
    SChecked& c = checked[static_cast<size_t>(i)];
    std::copy(cell->U + 1, cell->U + 4, c.momentum);
    apply_velocity_bound(cell);
    c.code = cell_code(cell);
  });
  int32_t first = 0;
  while (first < nFCV && checked[static_cast<size_t>(first)].code == 0) ++first;
  if (first == nFCV) return 1;
  for (int32_t i = first + 1; i < nFCV; ++i) std::copy(checked[static_cast<size_t>(i)].momentum,
                                                       checked[static_cast<size_t>(i)].momentum + 3, pFCV[i]->U + 1);
  report_abnormal_cv(pFCV[first], checked[static_cast<size_t>(first)].code);
  name_dump_file();
  return 0;
}

}  // namespace

int check_abnormal_cells() {
  if (nFCV >= kCheckThreadedCellsMin && solver_threads() > 1) return check_abnormal_cells_on_threads();
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cell = pFCV[i];
    apply_velocity_bound(cell);
    const int code = cell_code(cell);
    if (code == 0) continue;
    report_abnormal_cv(cell, code);
    name_dump_file();
    return 0;
  }
  return 1;
}

int check_state_vector(const CV* cell, double* state) {
  const SUBDOMAIN* sd = cell->subdomain;
  double f = velocity_limit_factor;
  if (f == 0.0) f = RealAirMode != 0 ? kStateLimitRealAir : kStateLimit;
  const double* species = (RealAirMode != 0 ? cell->U : state) + sd->first_species;
  if (momentum_magnitude(state) > f * state[4] * comp_sound_speed(state, species, real_air_block(RealAirMode != 0 ? cell->U : state, sd)))
    state[1] = state[2] = state[3] = 0.0;
  int code = 0;
  if (state[4] < 0.0) code = ABNORMAL_NEGATIVE_DENSITY;
  if (sd->turb_model >= 0 && sd->n_turb > 0) {
    if (state[sd->first_turb] < 0.0) code = ABNORMAL_NEGATIVE_K;
    if (state[sd->first_turb + 1] < 0.0) code = ABNORMAL_NEGATIVE_EPS;
  }
  for (int32_t k = 0; k < sd->n_active; ++k) {
    if (std::fabs(state[k]) > ABNORMAL_VALUE_LIMIT) code = ABNORMAL_OVERFLOW;
    if (!std::isfinite(state[k])) code = ABNORMAL_NOT_FINITE;
  }
  if (code == 0) return 1;
  report_abnormal_cv(cell, code);
  name_dump_file();
  return -1;
}

// ======================================================================
// The boundary layer of the step
// ======================================================================

namespace {

const CV* far_side(const FACE_W* face, const CV* fluid) { return face->l_cv == fluid ? face->r_cv : face->l_cv; }

// The temperature of a cell: a solid's own slot, a fluid's subdomain slot.
double cell_temperature(const CV* cell) {
  return cell->is_solid() ? cell->U[SOLID_TEMPERATURE_SLOT] : cell->U[cell->subdomain->slot_T];
}

}  // namespace

double get_Twall(const FACE_W* face) {
  const int8_t code = fw_WType[face->fid];
  if (code >= 0) {
    slv_printf("ERROR: not valid call of get_Twall()\n");
    return 0.0;
  }
  double n[3];
  const CV* fluid = wall_fluid_cell(face, n);
  const CV* other = far_side(face, fluid);
  switch (code) {
    case -1:
      return fw_U != nullptr ? fw_U[face->fid][0] : 0.0;
    case -2:
      return cv_valid(other) ? cell_temperature(other) : cell_temperature(fluid);
    default:
      // -3, -4 and the codes of faces that are never real walls: the far
      // cell when there is one, else the fluid cell.
      return cv_valid(other) ? cell_temperature(other) : cell_temperature(fluid);
  }
}

void get_wall_state(const FACE_W* face, const double* row, double* rho, double* s0, double* theta, double* a,
                    double* b, double* c, double* T_e) {
  double n[3];
  const CV* cell = wall_fluid_cell(face, n);
  const int32_t t = cell->subdomain->slot_T;
  *rho = cell->U[4];
  *s0 = row[0];
  *T_e = row[1];
  *theta = (get_Twall(face) - *T_e) / *T_e;
  *a = cell->U[t - 1];
  *b = cell->U[t + 2];
  *c = cell->U[t + 1];
}

int define_streamlines_and_smooth_ue(SWallStreamlines* s) {
  if (CompressibleRun != 0) return define_wall_streamlines(s);
  // Taken from the step's scratch store: the stage runs twice a step. The
  // old speeds side by side spare the search a row for every neighbour.
  CScratchArray<double> speeds(mem__c_bl__pAver);
  if (!speeds.TakeUnzeroed(2 * static_cast<uint64_t>(s->n))) return 0;
  double* old = speeds.data();
  double* smoothed = old + s->n;
  for (int32_t i = 0; i < s->n; ++i) old[i] = s->row[i][0];
  // Every face's smoothed speed is made from the speeds as they were.
  const SEdgeSpeeds speed{old, smoothed};
  const int defined = define_wall_streamlines(s, &speed);
  for (int32_t i = 0; i < s->n; ++i) s->row[i][0] = smoothed[i];
  return defined;
}

int calc_boundary_layer() {
  sw_check_pause_stop();
  SWallStreamlines s;
  if (!alloc_wall_streamlines(&s)) return 0;
  if (s.n == 0) {
    free_wall_streamlines(&s);
    return 1;
  }
  SWallEdge e;
  // A face without a streamline leaves the faces after it without a step:
  // no face is integrated and the run stops.
  int ok = define_streamlines_and_smooth_ue(&s) && build_streamline_graph(&s) && number_streamline_trees(&s) &&
           alloc_wall_edge(s.n, &e);
  if (ok) {
    init_streamline_trees(&s);
    calc_edge_gradients(s, &e);
    march_boundary_layer(s, &e);
    solve_cyclic_streamlines(s, &e);
    for (int32_t j = 0; j < s.n; ++j) s.row[j][9] = e.psurf[0][j];
    free_wall_edge(&e);
  }
  free_wall_streamlines(&s);
  if (!ok) return 0;
  sw_check_pause_stop();
  return 1;
}
