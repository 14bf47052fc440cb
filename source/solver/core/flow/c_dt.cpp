#include "solver/core/flow/c_dt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/flow/c_wrap_dt.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/models/v_indata.h"
#include "solver/core/multigrid/ff_b_smooth_local_tau.h"
#include "solver/dll/s_util.h"

double* tau = nullptr;
double* dt_H_y = nullptr;
double* dt_ke = nullptr;
double CourantFactor = 1.0;
double maxCourantFactor = 10.0;
int32_t GlobalStepMode = 0;

namespace {

constexpr const char* kModule = "source/SOLVER/solver/c_dt";
constexpr double kUndefined = 1e40;
constexpr double kNoLimit = std::numeric_limits<double>::infinity();
// Refinement levels are signed bytes, so every cell takes part by this pass.
constexpr int kMaxPasses = 128;
// Pull-backs of one step by the mass change; then the step goes on.
constexpr int kMaxPullBacks = 8;

int pass_number = -1;
int32_t pullback_iteration = -1;
int pullbacks = 0;

bool freezing() { return SolverCells.flowFreezing != 0; }
bool manual_step_set() { return I_arr[i_slot::kManualTimeStep] != 0; }
double manual_step() { return a_arr[a_slot::kManualTimeStep]; }
int excluded_axis() { return I_arr[i_slot::kPlane] - 1; }  // -1: none
double cap_by_manual(double g) { return manual_step_set() && g > manual_step() ? manual_step() : g; }

// A rate or limit that cannot be had (a zero viscosity, dissipation or
// speed) is no limit.
double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }
// The harmonic combination r l / (r + l) of two limits; an infinite limit
// is absent.
double combine_limits(double r, double l) {
  if (!std::isfinite(r)) return std::isfinite(l) ? l : kNoLimit;
  if (!std::isfinite(l)) return r;
  const double s = r + l;
  return s > 0.0 ? r * l / s : 0.0;
}

bool has_turbulence(const SUBDOMAIN* sd) { return sd->turb_model >= 0 && sd->n_turb > 0; }

double compressible_step(const CV* cv, const double* U, const double v[3], const double h[3]) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double c = calc_Csound_comp(U[0], U[4], U + sd->first_species, real_air_block(U, sd));
  double A = 0.0, B = 0.0;
  for (int a = 0; a < 3; ++a) {
    if (a == excluded_axis()) continue;
    A += (c + v[a]) / h[a];
    B += 1.0 / (h[a] * h[a]);
  }
  double T = 0.0, W = 0.0;
  if (has_turbulence(sd)) {
    const double k = U[sd->first_turb], eps = U[sd->first_turb + 1];
    T = finite_or_zero(k * (k * a_arr[a_slot::kTurbulentViscosity] / a_arr[a_slot::kSigmaK]) / eps);
    W = finite_or_zero(eps * a_arr[a_slot::kDissipationFactor] / k);
  }
  const double K = freezing() ? maxCourantFactor : 1.0;
  const double mu = U[sd->slot_visc];
  const double rate = A + finite_or_zero(B * (T + mu / a_arr[a_slot::kTurbulentPrandtl]) / (0.5 * U[4])) + W;
  return rate > 0.0 ? K * 0.5 / rate : kNoLimit;
}

// A porous cell's rate A grows by the share its resistance adds: g, the
// smallest eigenvalue over A, or when that is not above 10 the largest
// over A capped at 10, gives A (g + 1).
double porous_rate(const CV* cv, const double* U, double A) {
  if (PorousRun == 0 || Vol_porous == nullptr || cv->id < 0 || !(Vol_porous[cv->id] > 0.0)) return A;
  double K[9], eig[3], V[9];
  if (!cell_porous_tensor(cv, U, K) || !(A > 0.0)) return A;
  eign_Jackob_3x3(K, eig, V);
  const double e_min = std::fmin(std::fabs(eig[0]), std::fmin(std::fabs(eig[1]), std::fabs(eig[2])));
  const double e_max = std::fmax(std::fabs(eig[0]), std::fmax(std::fabs(eig[1]), std::fabs(eig[2])));
  double g = e_min / A;
  if (!(g > 10.0)) g = std::fmin(e_max / A, 10.0);
  return A * (g + 1.0);
}

// The settings an incompressible cell's step reads, the same for every
// cell of a pass: read once for all of them.
struct SStepSettings {
  int excluded = excluded_axis();
  bool frozen = freezing();
  bool manual_transient = TransientRun != 0 && manual_step_set();
  double courant = frozen ? maxCourantFactor : CourantFactor;
};

double incompressible_step(const CV* cv, const double* U, const double v[3], const double h[3], int group,
                           const SStepSettings& settings) {
  const SUBDOMAIN* sd = cv->subdomain;
  const double scale = MWS[sd->index];
  double A = 0.0, B = 0.0;
  for (int a = 0; a < 3; ++a) {
    if (a == settings.excluded) continue;
    A += (scale + v[a]) / h[a];
    B += 1.0 / (h[a] * h[a]);
  }
  if (settings.manual_transient) A *= 0.1;
  if (!settings.frozen) A = porous_rate(cv, U, A);
  double K = settings.courant;
  if (sd->LC != 0 && K > 1.0) K = (1.0 - (std::tanh(20.0 * (calc_Mach(cv, U) - 1.0)) + 1.0) / 2.0) * (K - 1.0) + 1.0;
  const double r = K * 0.5 / A;
  if (group == DT_GROUP_KE && has_turbulence(sd))
    return combine_limits(r, 0.2 * U[sd->first_turb] / U[sd->first_turb + 1]);
  if (group != DT_GROUP_TAU) return combine_limits(r, kNoLimit);
  double l = K * U[4] / (U[sd->slot_visc] * B);
  if (sd->NONNEWTON == 0) l *= 50.0;
  return combine_limits(r, l);
}

// std::fmax(a, b) of two magnitudes in the caller's line: a NaN gives way
// to the other value (a when both are), else the larger, as the library's
// fmax answers; magnitudes carry no negative zeros.
inline double larger(double a, double b) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return a > b ? a : b;
}

// The largest |speed| along each axis over the cell, its neighbours across
// the a-faces of that axis and the flow through its openings.
void largest_speeds(const CV* cv, double v[3]) {
  for (int a = 0; a < 3; ++a) {
    v[a] = std::fabs(cv->U[a + 1] / cv->U[4]);
    for (int k = cv->side_start[2 * a]; k < cv->side_start[2 * a + 2]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* far = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      v[a] = larger(v[a], std::fabs(far->U[a + 1] / far->U[4]));
    }
  }
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int8_t code = fw_WType[w->fid];
    const int32_t o = code > 0 ? Face_fo.fid_map[w->fid] : -1;
    if (o < 0) continue;
    const double rho_b = fw_U[w->fid][4];
    double rho = 0.0;
    if (code == 3) rho = InletBC[o] != 0 ? rho_b : cv->U[4];
    if ((code == 4 && InletBC[o] != 0) || code == 5) rho = rho_b;
    if (!(rho > 0.0)) continue;  // no speed through this face
    const double s = Uwn_fo[o] / rho;
    for (int a = 0; a < 3; ++a) v[a] = larger(v[a], std::fabs(s * w->normal[a]));
  }
}

// Whether a cell's step counts for the global step in the current pass:
// its brick was refined during the run, inherits such a mark, or is no
// finer than the pass's level.
bool takes_part(const CV* cv) {
  const BRICK* b = cv->brick;
  return b->refinements > 0 || b->ref_level > 0 || b->level <= pass_number;
}

int group_of(const double* dt) {
  if (dt == nullptr) return -1;
  if (dt == tau) return DT_GROUP_TAU;
  if (dt == dt_H_y) return DT_GROUP_H_Y;
  if (dt == dt_ke) return DT_GROUP_KE;
  return -1;
}

void set_all(double* dt, double value) {
  for (int32_t i = 0; i < nFCV; ++i) dt[i] = value;
}
bool any_rotating() {
  for (int32_t s = 0; s < nSubdom; ++s)
    if (Subdom[s].rotating != 0) return true;
  return false;
}
// Without a rotating subdomain no cell is visited.
void set_rotating(double* dt, double value) {
  if (!any_rotating()) return;
  for (int32_t i = 0; i < nFCV; ++i)
    if (pFCV[i]->subdomain->rotating != 0) dt[i] = value;
}

// Cell i's share of the net mass outflows: the flows through its upper
// a-faces, added to it and taken from the cells beyond, and its openings'.
// Each a-face is an upper face of one cell, so a sweep over the cells in
// order sums every cell's net outflow.
[[gnu::always_inline]] inline void add_outflow_of(int32_t i, CPagedArray& div, const SKeptAreaReader& areas,
                                                  const SFluidFaceIndexer& places) {
  const CV* cv = pFCV[i];
  const double* mf = Mf;
  for (int side = 1; side < 6; side += 2)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* far = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      const double flow = areas.area(fa) * mf[places.index(fa)];
      div[static_cast<uint32_t>(i)] += flow;
      div[static_cast<uint32_t>(far->id)] -= flow;
    }
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int32_t o = fw_WType[w->fid] > 0 ? Face_fo.fid_map[w->fid] : -1;
    if (o >= 0) div[static_cast<uint32_t>(i)] -= w->area * Uwn_fo[o];
  }
}

// Net mass outflow of every cell through its a-faces and openings; the kept
// areas' globals are read once for all faces.
void net_outflow(CPagedArray& div) {
  const SKeptAreaReader areas;
  const SFluidFaceIndexer places;
  for (int32_t i = 0; i < nFCV; ++i) add_outflow_of(i, div, areas, places);
}

// A term of a cell's net outflow from the cell across one of its lower
// faces: that cell's id, the face and the face's flow.
struct SLowerTerm {
  int32_t cell;
  int32_t place;
  const FACE_A* face;
  double flow;
};

// The place of a-face fa in the face list of `from`.
int32_t face_place(const CV* from, const FACE_A* fa) {
  for (int k = 0; k < from->n_fa(); ++k)
    if (from->fa[k] == fa) return k;
  return -1;
}

// Sorts the terms into the order in which net_outflow's sweep reaches
// them: by cell, and the faces of one cell by their place in its list
// (looked up only when a cell gives more than one term).
void sort_terms(SLowerTerm* terms, int n) {
  std::sort(terms, terms + n, [](const SLowerTerm& a, const SLowerTerm& b) { return a.cell < b.cell; });
  bool shared = false;
  for (int t = 1; t < n; ++t) shared = shared || terms[t].cell == terms[t - 1].cell;
  if (!shared) return;
  for (int t = 0; t < n; ++t) terms[t].place = face_place(pFCV[terms[t].cell], terms[t].face);
  std::sort(terms, terms + n, [](const SLowerTerm& a, const SLowerTerm& b) {
    return a.cell != b.cell ? a.cell < b.cell : a.place < b.place;
  });
}

// Cell i's net outflow as net_outflow sums it, from the cell's own faces:
// the sweep over the cells in order adds into cell i the flows of the cells
// below it that come before it, then its own upper faces' and openings',
// then those of the cells below it that come after it; the same terms are
// added here in the same order, so that each cell is summed on its own.
double gathered_outflow(int32_t i, const SKeptAreaReader& areas, const SFluidFaceIndexer& places) {
  const CV* cv = pFCV[i];
  const double* mf = Mf;
  const auto flow_of = [&areas, &places, mf](const FACE_A* fa) { return areas.area(fa) * mf[places.index(fa)]; };
  SLowerTerm terms[256];  // a cell has at most 255 a-faces
  int n = 0;
  for (int side = 0; side < 6; side += 2)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* below = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      terms[n++] = {below->id, 0, fa, flow_of(fa)};
    }
  sort_terms(terms, n);
  double d = 0.0;
  int t = 0;
  for (; t < n && terms[t].cell < i; ++t) d -= terms[t].flow;
  for (int side = 1; side < 6; side += 2)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) d += flow_of(cv->fa[k]);
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    const int32_t o = fw_WType[w->fid] > 0 ? Face_fo.fid_map[w->fid] : -1;
    if (o >= 0) d -= w->area * Uwn_fo[o];
  }
  for (; t < n; ++t) d -= terms[t].flow;
  return d;
}

void transient_global_step(double* dt) {
  for (int32_t i = 0; i < nFCV; ++i)
    if (takes_part(pFCV[i]) && dt[i] < TimeStep) TimeStep = cap_by_manual(dt[i]);
  if (SolidOnlyRun != 0) TimeStep = manual_step();
  set_all(dt, TimeStep);
}

void log_ratios(const double* dt) {
  double lo = 1e40, hi = 0.0;
  int32_t lo_cell = 0, hi_cell = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double r = dt[i] / TimeStep;
    if (r < lo) lo = r, lo_cell = i;
    if (r > hi) hi = r, hi_cell = i;
  }
  slv_printf("dt: min dt/dtG(nCV=%ld)=%-5.2f, max dt/dtG(nCV=%ld)=%-7.1f, dtG=%lg\n", static_cast<long>(lo_cell), lo,
             static_cast<long>(hi_cell), hi, TimeStep);
}

// The share of a cell's mass that its net outflow may carry off in one
// step.
double outflow_share() { return freezing() ? 1e40 : (TransientRun != 0 ? 2.0 : 100.5); }

// The largest step of cell i whose net outflow d carries off `share` of
// its mass.
[[gnu::always_inline]] inline double largest_step(int32_t i, double d, double share) {
  const double* const* H = xsl.H;
  const int32_t L = MaxLevel;
  const CV* cv = pFCV[i];
  const BRICK* b = cv->brick;
  const double volume = b->size_on(0, H[0], L) * b->size_on(1, H[1], L) * b->size_on(2, H[2], L);
  return volume * cv->U[4] * share / std::fabs(d);
}

// Cell i's entry in the table's threaded form: its largest step, or NaN
// without outflow.
double largest_step_entry(int32_t i, const SKeptAreaReader& areas, const SFluidFaceIndexer& places, double share) {
  const double d = gathered_outflow(i, areas, places);
  return d == 0.0 ? std::numeric_limits<double>::quiet_NaN() : largest_step(i, d, share);
}

// The table of the mass limit. The first pass of the local steps fills it
// while each cell's faces are at hand: on one thread with the net outflows
// (the sweep sums them), on threads with each cell's largest step (NaN for
// a cell without outflow, which the limit passes over as it skips such a
// cell on one thread).
struct SMassLimitTable {
  CPagedArray div{};
  bool largest_steps = false;
  bool filled = false;
};

// One pass of the global-step search, filling `table` when it is given and
// not yet filled.
int step_pass(double* dt, double* global, int group, SMassLimitTable* table) {
  *global = kUndefined;
  if (SolidOnlyRun != 0) {
    *global = manual_step();
    return 0;
  }
  if (table != nullptr && table->filled) table = nullptr;
  int result = group == DT_GROUP_TAU ? 1 : 0;
  const double* const* H = xsl.H;
  const int32_t L = MaxLevel;
  const bool compressible = static_cast<int32_t>(a_arr[a_slot::kCompressible]) != 0;
  const SStepSettings settings;
  const auto cell_step = [dt, group, H, L, compressible, &settings](int64_t i) {
    const CV* cv = pFCV[i];
    double v[3];
    largest_speeds(cv, v);
    const BRICK* b = cv->brick;
    const double h[3] = {b->size_on(0, H[0], L), b->size_on(1, H[1], L), b->size_on(2, H[2], L)};
    dt[i] = compressible ? compressible_step(cv, cv->U, v, h) : incompressible_step(cv, cv->U, v, h, group, settings);
  };
  const auto counts = [group](int32_t i) { return group != DT_GROUP_TAU || takes_part(pFCV[i]); };
  const SKeptAreaReader areas;
  const SFluidFaceIndexer places;
  // A porous medium's resistance may come from a formula, and the
  // compressible step from the gas property tables: both evaluate through
  // shared state, so those runs take the cells on one thread.
  if (PorousRun == 0 && !compressible && nFCV >= kThreadedItemsMin && solver_threads() > 1) {
    // Blocks of cells, each with its cells' steps and the first of its
    // smallest steps that count, on the threads; the blocks' steps taken
    // in block order give the global step of the sweep in cell order (it
    // keeps the first smallest step, capped).
    constexpr int32_t kBlock = 256;
    const int32_t blocks = (nFCV + kBlock - 1) / kBlock;
    std::vector<double> smallest(static_cast<size_t>(blocks));
    const double share = outflow_share();
    parallel_groups(blocks, [&smallest, &cell_step, &counts, dt, table, share, &areas, &places](int64_t b) {
      const int32_t end = std::min(nFCV, static_cast<int32_t>(b + 1) * kBlock);
      double m = kUndefined;
      for (int32_t i = static_cast<int32_t>(b) * kBlock; i < end; ++i) {
        cell_step(i);
        if (counts(i) && dt[i] < m) m = dt[i];
        if (table != nullptr) table->div[static_cast<uint32_t>(i)] = largest_step_entry(i, areas, places, share);
      }
      smallest[static_cast<size_t>(b)] = m;
    });
    for (const double m : smallest)
      if (m < *global) *global = cap_by_manual(m), result = 0;
    if (table != nullptr) table->largest_steps = true;
  } else {
    // Each cell's step, and the global step in cell order in the same pass.
    for (int32_t i = 0; i < nFCV; ++i) {
      cell_step(i);
      if (counts(i) && dt[i] < *global) *global = cap_by_manual(dt[i]), result = 0;
      if (table != nullptr) add_outflow_of(i, table->div, areas, places);
    }
  }
  if (table != nullptr) table->filled = true;
  if (TransientRun != 0 && static_cast<int32_t>(a_arr[a_slot::kCompressible]) != 0)
    for (int32_t i = 0; i < nFCV; ++i)
      if (takes_part(pFCV[i]) || dt[i] > *global) dt[i] = *global;
  return result;
}

int local_steps(double* dt, SMassLimitTable* table) {
  const int group = group_of(dt);
  if (group < 0) {
    slv_printf("ERROR: calling def_local_time_step() with invalid parameter\n");
    return -1;
  }
  double G = kUndefined;
  int r = 1;
  for (pass_number = 0; pass_number < kMaxPasses; ++pass_number)
    if ((r = step_pass(dt, &G, group, table)) != 1) break;
  if (r == -1) return -1;
  if (r == 1 || !(G < kUndefined)) {
    slv_printf("ERROR: no fluid cell has a finite local time step %s(%d)\n", kModule, __LINE__);
    return -1;
  }
  for (int32_t i = 0; i < nFCV; ++i)
    if (!std::isfinite(dt[i])) dt[i] = G;  // nothing limits this cell
  int wrapped = 0;
  if (group == DT_GROUP_TAU) {
    TimeStep = G;
    wrapped = wrap_GTimeStep();
  }
  if (TransientRun != 0) {
    if (static_cast<int32_t>(a_arr[a_slot::kCompressible]) == 0) set_all(dt, TimeStep);
  } else if (GlobalStepMode != 0) {
    set_all(dt, TimeStep);
  } else {
    set_rotating(dt, TimeStep);
  }
  return wrapped;
}

// The mass limit of the steps from a filled table; the number of cells
// limited. The table is released.
int32_t limit_by_table(double* dt, SMassLimitTable& table) {
  double min_ratio = 1e30;
  int32_t count = 0;
  CPagedArray& div = table.div;
  if (table.largest_steps) {
    // The ratios' minimum and the count in cell order.
    for (int32_t i = 0; i < nFCV; ++i) {
      const double m = div[static_cast<uint32_t>(i)];
      min_ratio = std::fmin(min_ratio, m / dt[i]);
      if (dt[i] > m) dt[i] = m, ++count;
    }
  } else {
    const double share = outflow_share();
    for (int32_t i = 0; i < nFCV; ++i) {
      const double d = div[static_cast<uint32_t>(i)];
      if (d == 0.0) continue;
      const double m = largest_step(i, d, share);
      min_ratio = std::fmin(min_ratio, m / dt[i]);
      if (dt[i] > m) dt[i] = m, ++count;
    }
  }
  free_array2d(&div);
  if (TransientRun != 0) transient_global_step(dt);
  slv_printf("LIMIT dt: num.of restricted=%ld,  min(maxdt/dt)=%g\n", static_cast<long>(count), min_ratio);
  return count;
}

// The table for the mass limit, 0 (with the error logged) without face
// momentum or memory for it.
int take_mass_limit_table(SMassLimitTable& table) {
  if (Mf == nullptr) {
    slv_printf("ERROR: limit_dt() needs the face momentum %s(%d)\n", kModule, __LINE__);
    return 0;
  }
  return table.div.Alloc(static_cast<uint32_t>(nFCV), mem__c_dt__div_u_dV);
}

// The table filled apart from the local steps.
void fill_mass_limit_table(SMassLimitTable& table) {
  if (nFCV >= kThreadedItemsMin && solver_threads() > 1) {
    const SKeptAreaReader areas;
    const SFluidFaceIndexer places;
    const double share = outflow_share();
    CPagedArray& div = table.div;
    parallel_items(nFCV, [&div, &areas, &places, share](int64_t k) {
      const auto i = static_cast<int32_t>(k);
      div[static_cast<uint32_t>(i)] = largest_step_entry(i, areas, places, share);
    });
    table.largest_steps = true;
  } else {
    net_outflow(table.div);
  }
  table.filled = true;
}

// The overrides of a steady run and the statistics line, after the limit.
void finish_time_steps(double* dt) {
  if (TransientRun == 0 && GlobalStepMode != 0) {
    set_all(dt, TimeStep);
  } else if (TransientRun == 0) {
    set_rotating(dt, TimeStep);
    if (!any_rotating()) smooth_local_tau(dt);
  }
  log_ratios(dt);
}

}  // namespace

double local_time_step_of_cell(const CV* cell, const double* U, const double v[3], const double h[3], int group) {
  if (static_cast<int32_t>(a_arr[a_slot::kCompressible]) != 0) return compressible_step(cell, U, v, h);
  return incompressible_step(cell, U, v, h, group, SStepSettings{});
}

int local_time_step_pass(double* dt, double* global, int group) { return step_pass(dt, global, group, nullptr); }

int def_local_time_step(double* dt) { return local_steps(dt, nullptr); }

int32_t limit_dt(double* dt) {
  SMassLimitTable table;
  if (take_mass_limit_table(table) == 0) return 0;
  fill_mass_limit_table(table);
  return limit_by_table(dt, table);
}

int32_t define_time_steps(double* dt) {
  // Without face momentum, or for an unknown array, the steps and the limit
  // report their errors in turn.
  if (Mf == nullptr || group_of(dt) < 0) {
    if (def_local_time_step(dt) == -1) return -1;
    return limit_local_time_steps(dt);
  }
  // The mass limit's table is filled by the local steps' first pass, which
  // walks the same faces and neighbours. Without memory for it the limit
  // limits nothing, as limit_dt does.
  SMassLimitTable table;
  const bool taken = take_mass_limit_table(table) != 0;
  if (local_steps(dt, taken ? &table : nullptr) == -1) {
    free_array2d(&table.div);
    return -1;
  }
  int32_t count = 0;
  if (taken) {
    if (!table.filled) fill_mass_limit_table(table);
    count = limit_by_table(dt, table);
  }
  finish_time_steps(dt);
  return count;
}

int32_t limit_local_time_steps(double* dt) {
  const int32_t count = limit_dt(dt);
  finish_time_steps(dt);
  return count;
}

void max_momentum_squares(double* old_max, double* new_max) {
  *old_max = *new_max = 0.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double* U = pFCV[i]->U;
    const double* Us = pFCV[i]->Us;
    *old_max = std::fmax(*old_max, U[1] * U[1] + U[2] * U[2] + U[3] * U[3]);
    *new_max = std::fmax(*new_max, Us[1] * Us[1] + Us[2] * Us[2] + Us[3] * Us[3]);
  }
}

int auto_dt_control(double dM, int32_t* good_steps) {
  if (pullback_iteration != CurrentIteration) pullback_iteration = CurrentIteration, pullbacks = 0;
  if (pullbacks >= kMaxPullBacks) return 1;
  if (dM >= 0.05) {
    *good_steps = 0;
    CourantFactor *= 0.5;
    ++pullbacks;
    slv_printf("\nTstep=%ld, automatic control of dt (using dM): decrease dt and pull-back (CFL Factor=%lg)\n",
               static_cast<long>(CurrentIteration), CourantFactor);
    return -1;
  }
  if (CourantFactor <= 5.0) return 1;
  double old_max = 0.0, new_max = 0.0;
  max_momentum_squares(&old_max, &new_max);
  if (!(1.5 * old_max < new_max && old_max > 1e-40)) return 1;
  *good_steps = 0;
  CourantFactor *= 0.5;
  ++pullbacks;
  slv_printf("\nTstep=%ld, automatic control of dt (using relation of max momentums):\n",
             static_cast<long>(CurrentIteration));
  slv_printf("decrease dt and pull-back (CFL Factor=%lg)\n", CourantFactor);
  return -1;
}

void reset_pullbacks() {
  pullback_iteration = -1;
  pullbacks = 0;
}

void scale_CFL(double x) { CourantFactor *= x; }

int increase_CFL(double x) {
  const double old = CourantFactor;
  CourantFactor = std::fmin(CourantFactor * x, maxCourantFactor);
  return CourantFactor > old ? 1 : 0;
}
