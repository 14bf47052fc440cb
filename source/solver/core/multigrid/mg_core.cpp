#include "solver/core/multigrid/mg_core.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/dll/solver_warnings.h"

int32_t mg_relax_mode = 0;
const int32_t* mg_skip_subdomain = nullptr;
double* local_ome = nullptr;

namespace {

constexpr const char* kSource = "source/SOLVER/solver/mg_core";
// The lines the allocation failures name: w, the first of the four
// per-subdomain arrays (the others follow every second line), mgy, mgf.
constexpr int kLineW = 897, kLineTargets = 939, kLineMgy = 1168, kLineMgf = 1170;
// Visit caps per pass: the finest level, every other level.
constexpr int kFinestVisits = 20, kCoarseVisits = 4;
// Inner sweep counts of the first, second and third pass.
constexpr int kInnerSweeps[3] = {9, 9 + 6, 9 + 24};

/* ---- module state: the work arrays of one call ---- */
CPagedArray w_work;               // residual, then prolongated correction
double* rr_target_subd = nullptr;  // per subdomain: target of the squared residual sum
double* rrRef_subd = nullptr;      // per subdomain: squared residual sum after the latest fine smoothing
double* r0C_subd = nullptr;        // per subdomain: activity threshold
double* c_norm_dom = nullptr;      // per subdomain: largest |residual| of the current sweep
double* mgy[MG_LEVELS] = {};       // coarse corrections
double* mgf[MG_LEVELS] = {};       // coarse right-hand sides
double previous_sweep_sum = 0.0;
bool compute_omega = false;

int alloc_failure(int line) {
  slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", kSource, line);
  return MG_SOLVE_OUT_OF_MEMORY;
}

void release_all() {
  free_array2d(&w_work);
  scratch_give(&rr_target_subd), scratch_give(&rrRef_subd), scratch_give(&r0C_subd), scratch_give(&c_norm_dom);
  for (int l = 0; l < MG_LEVELS; ++l) m_free(&mgy[l]), m_free(&mgf[l]);
}

// What one call needs to reach its system.
struct SEngine {
  int8_t medium;
  const MGLevelSet* set;
  int8_t low, finest;
  const SMgEngineSystem* fine;
  double* const* mgas;
  int32_t* const* j_imposed;
  const double* b;
  double* x;
  int32_t n_sub;
  int threads;  // the solver's threads, read once a call
  // Every fine row in subdomain 0: the cells need not be read for it.
  bool one_subdomain;
};

int32_t cell_subdomain(const SEngine& e, uint32_t i) {
  const CV* cell = e.medium == MG_SOLID ? pSCV[i] : pFCV[i];
  return cell->subdomain != nullptr ? cell->subdomain->index : 0;
}

int32_t fine_subdomain(const SEngine& e, uint32_t i) { return e.one_subdomain ? 0 : cell_subdomain(e, i); }

bool skipped(int32_t s) { return mg_skip_subdomain != nullptr && mg_skip_subdomain[s] != 0; }

// r less the products of a row, in row order; of negated off-diagonals
// the products are added instead.
[[gnu::always_inline]] inline double row_residual(double r, const double* a, const int32_t* j, int length, int diag,
                                                  bool negated, const double* x) {
  if (!negated) {
    for (int c = 0; c < length; ++c) r -= a[c] * x[j[c]];
    return r;
  }
  const int d = std::min(diag, length);
  for (int c = 0; c < d; ++c) r += a[c] * x[j[c]];
  if (d < length) r -= a[d] * x[j[d]];
  for (int c = d + 1; c < length; ++c) r += a[c] * x[j[c]];
  return r;
}

[[gnu::always_inline]] inline double fine_residual(const SEngine& e, uint32_t i) {
  const SMgEngineSystem& f = *e.fine;
  return row_residual(e.b[i], f.a[i], f.j[i], f.length[i], f.diag[i], f.negated_offdiagonals, e.x);
}

// 1.5 / (1 + sum|a_ij| / |a_ii|), at most 1; 0 for a row without a diagonal.
double row_omega(const SEngine& e, uint32_t i) {
  const double d = std::fabs(e.fine->a[i][e.fine->diag[i]]);
  if (!(d > 0.0)) return 0.0;
  double off = 0.0;
  for (int k = 0; k < e.fine->length[i]; ++k)
    if (k != e.fine->diag[i]) off += std::fabs(e.fine->a[i][k]);
  return std::min(1.0, 1.5 / (1.0 + off / d));
}

// What one fine sweep reads and does not change. The sweeps copy it into
// a local first: the byte stores of the flags could alias any of it, and
// it would be loaded again for every row.
struct SFineRows {
  SMgEngineSystem rows;
  CV* const* cells;
  const int32_t* order;  // sweep order (null: row order)
  double* norms;
  const double* thresholds;
  const int32_t* skip;
  double* omegas;  // kept relaxation factors (null: made per row)
  bool fill_omegas;
  double* x;
  const double* b;
  uint32_t n;
};

// Row i's relaxation factor: kept (Kept: the kept factors are filled
// already), made and kept, or made.
template <bool Kept>
[[gnu::always_inline]] inline double omega_of(const SEngine& e, const SFineRows& f, uint32_t i) {
  if constexpr (Kept) return f.omegas[i];
  if (f.omegas == nullptr) return row_omega(e, i);
  if (f.fill_omegas) f.omegas[i] = row_omega(e, i);
  return f.omegas[i];
}

// Relaxes active row i; returns its residual before the update.
template <bool Negated, bool Kept>
[[gnu::always_inline]] inline double relax_row(const SEngine& e, const SFineRows& f, uint32_t i) {
  const double* ai = f.rows.a[i];
  const double rho = row_residual(f.b[i], ai, f.rows.j[i], f.rows.length[i], f.rows.diag[i], Negated, f.x);
  const double d = ai[f.rows.diag[i]];
  const double omega = omega_of<Kept>(e, f, i);
  if (d != 0.0) f.x[i] += omega * rho / d;
  return rho;
}

// Marks row i's columns to be swept again when its residual is above the
// threshold, else sets it to rest.
[[gnu::always_inline]] inline void mark_row(const SFineRows& f, uint32_t i, double magnitude, double threshold,
                                            uint8_t* flags) {
  if (magnitude > threshold) {
    const int32_t* ji = f.rows.j[i];
    const int length = f.rows.length[i];  // read once: a flag store could alias it
    for (int c = 0; c < length; ++c) flags[ji[c]] = 1;
  } else {
    flags[i] = 0;
  }
}

// One sweep over rows of any subdomains.
template <bool Negated, bool Kept>
bool sweep_rows(const SEngine& e, const SFineRows& rows, uint8_t* flags) {
  const SFineRows f = rows;  // a local copy: no flag store can reach it
  bool none_active = true;
  for (uint32_t k = 0; k < f.n; ++k) {
    const uint32_t i = f.order != nullptr ? static_cast<uint32_t>(f.order[k]) : k;
    const CV* cell = f.cells[i];
    const int32_t s = cell == nullptr || cell->subdomain == nullptr ? 0 : cell->subdomain->index;
    if ((f.skip != nullptr && f.skip[s] != 0) || flags[i] == 0) continue;
    none_active = false;
    const double rho = relax_row<Negated, Kept>(e, f, i);
    f.norms[s] = std::max(f.norms[s], std::fabs(rho));
    mark_row(f, i, std::fabs(rho), f.thresholds[s], flags);
  }
  return !none_active;
}

// One sweep over the rows of subdomain 0, the only one, which takes part:
// its largest residual and threshold are kept in locals.
template <bool Negated, bool Kept>
bool sweep_rows_of_one_subdomain(const SEngine& e, const SFineRows& rows, uint8_t* flags) {
  const SFineRows f = rows;  // a local copy: no flag store can reach it
  bool none_active = true;
  double largest = f.norms[0];
  const double threshold = f.thresholds[0];
  for (uint32_t k = 0; k < f.n; ++k) {
    const uint32_t i = f.order != nullptr ? static_cast<uint32_t>(f.order[k]) : k;
    if (flags[i] == 0) continue;
    none_active = false;
    const double rho = relax_row<Negated, Kept>(e, f, i);
    largest = std::max(largest, std::fabs(rho));
    mark_row(f, i, std::fabs(rho), threshold, flags);
  }
  f.norms[0] = largest;
  return !none_active;
}

template <bool Negated, bool Kept>
bool sweep_rows_as_laid_out(const SEngine& e, const SFineRows& f, uint8_t* flags) {
  if (!e.one_subdomain) return sweep_rows<Negated, Kept>(e, f, flags);
  if (f.skip != nullptr && f.skip[0] != 0) return false;
  return sweep_rows_of_one_subdomain<Negated, Kept>(e, f, flags);
}

// One selective Gauss-Seidel sweep of the finest level; returns whether
// any unknown was active. The sweep's row form (negated off-diagonals,
// kept factors) and the subdomains' layout are fixed for the sweep and
// chosen once.
bool fine_sweep_once(const SEngine& e, uint8_t* flags) {
  SFineRows f{};
  f.rows = *e.fine;
  f.cells = e.medium == MG_SOLID ? pSCV : pFCV;
  f.order = e.medium == MG_FLUID ? colF : nullptr;
  f.norms = c_norm_dom;
  f.thresholds = r0C_subd;
  f.skip = mg_skip_subdomain;
  f.omegas = local_ome;
  f.fill_omegas = compute_omega;
  f.x = e.x;
  f.b = e.b;
  f.n = e.set->nmult[e.finest];
  std::fill(f.norms, f.norms + e.n_sub, 0.0);
  const bool kept = f.omegas != nullptr && !f.fill_omegas;
  bool active = false;
  if (f.rows.negated_offdiagonals && kept)
    active = sweep_rows_as_laid_out<true, true>(e, f, flags);
  else if (f.rows.negated_offdiagonals)
    active = sweep_rows_as_laid_out<true, false>(e, f, flags);
  else if (kept)
    active = sweep_rows_as_laid_out<false, true>(e, f, flags);
  else
    active = sweep_rows_as_laid_out<false, false>(e, f, flags);
  compute_omega = false;
  return active;
}

// The residuals of the finest level's rows of subdomains that take part
// into w_work, and their squares summed per subdomain into rrRef_subd; on
// several threads the rows are made first, then summed in row order.
double fine_residuals(const SEngine& e) {
  const uint32_t n = e.set->nmult[e.finest];
  std::fill(rrRef_subd, rrRef_subd + e.n_sub, 0.0);
  const int threads = n >= kThreadedItemsMin ? e.threads : 1;
  if (threads > 1) {
    // Each row writes its own entry of w_work only.
    parallel_loop(int64_t{n}, threads, 64, [&e](int64_t k) {
      const uint32_t i = static_cast<uint32_t>(k);
      if (!skipped(fine_subdomain(e, i))) w_work[i] = fine_residual(e, i);
    });
  }
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t s = fine_subdomain(e, i);
    if (skipped(s)) continue;
    const double r = threads > 1 ? w_work[i] : fine_residual(e, i);
    w_work[i] = r;
    rrRef_subd[s] += r * r;
  }
  double r2 = 0.0;
  for (int32_t s = 0; s < e.n_sub; ++s) r2 += rrRef_subd[s];
  return r2;
}

SMgSweepResult sweep_fine(const SEngine& e, int max_sweeps, int task) {
  const uint32_t n = e.set->nmult[e.finest];
  if (n == 0) return {0, true, 0.0};
  if (task == 2)
    for (uint32_t i = 0; i < n; ++i)
      if (!skipped(fine_subdomain(e, i))) e.x[i] += w_work[i];
  uint8_t* flags = nullptr;
  if (!m_alloc_array_1a(n, &flags, mem__mg_core__C_norm_flags)) return {alloc_failure(__LINE__), false, 0.0};
  std::fill(flags, flags + n, uint8_t{1});
  bool converged = false, grew = false;
  int k = 0;
  while (k < max_sweeps && (!converged || grew)) {
    const bool active = fine_sweep_once(e, flags);
    double sum = 0.0;
    converged = true;
    for (int32_t s = 0; s < e.n_sub; ++s) {
      sum += c_norm_dom[s];
      if (c_norm_dom[s] > r0C_subd[s]) converged = false;
    }
    converged = converged || !active;
    grew = sum > 2.0 * previous_sweep_sum;
    previous_sweep_sum = sum;
    ++k;
  }
  m_free(&flags);
  return {k, converged, fine_residuals(e)};
}

// A coarse level's rows lie one after another; the offset of each row.
std::vector<uint32_t> row_offsets(const uint32_t* ka, uint32_t n) {
  std::vector<uint32_t> at(n + 1, 0);
  for (uint32_t i = 0; i < n; ++i) at[i + 1] = at[i] + ka[i];
  return at;
}

SMgSweepResult sweep_coarse(const SEngine& e, int L, int max_sweeps, int task, int level_kind, int last) {
  const uint32_t n = e.set->nmult[L];
  const uint32_t* ka = e.set->ka[L];
  const int32_t* jas = e.set->jas[L];
  const double* a = e.mgas[L];
  const int32_t* sub = e.set->nSubDom_lvl[L + 1];
  double* x = mgy[L];
  const double* b = mgf[L];
  const std::vector<uint32_t> at = row_offsets(ka, n);
  const auto residual = [&](uint32_t i) {
    double r = b[i];
    for (uint32_t k = at[i]; k < at[i + 1]; ++k) r -= a[k] * x[jas[k]];
    return r;
  };
  uint32_t direct = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!skipped(sub[i]) && ka[i] == 1) {
      x[i] = a[at[i]] != 0.0 ? b[i] / a[at[i]] : 0.0;
      w_work[i] = 0.0;
      ++direct;
    }
  if (n == 0) return {0, true, 0.0};
  if (direct == n) return {1, true, 0.0};
  if (task == 2)
    for (uint32_t i = 0; i < n; ++i)
      if (!skipped(sub[i])) x[i] += w_work[i];
  const double theta = mg_relax_mode == 1 ? 1.75 : 1.0;
  std::vector<uint8_t> flags(n, 1);
  bool converged = false;
  int k = 0;
  while (max_sweeps > 0 && !converged && k < max_sweeps) {
    bool none_active = true;
    for (uint32_t i = 0; i < n; ++i) {
      if (skipped(sub[i]) || flags[i] == 0) continue;
      none_active = false;
      const double rho = residual(i);
      if (a[at[i]] != 0.0) x[i] += theta * rho / a[at[i]];
      if (std::fabs(rho) > r0C_subd[sub[i]]) {
        for (uint32_t c = at[i]; c < at[i + 1]; ++c) flags[jas[c]] = 1;
      } else {
        flags[i] = 0;
      }
    }
    converged = none_active;
    ++k;
  }
  if (!converged && level_kind != 1 && last == 0)
    for (uint32_t i = 0; i < n; ++i)
      if (!skipped(sub[i])) w_work[i] = k > 0 ? residual(i) : b[i];
  return {k, converged, 0.0};
}

// The aggregates of level L-1: coarse unknown J owns kRF[L][J] members.
template <class Fn>
void for_each_member(const SEngine& e, int L, Fn fn) {
  const uint32_t n_coarse = e.set->nmult[L - 1];
  uint32_t at = 0;
  for (uint32_t J = 0; J < n_coarse; ++J) {
    const uint32_t count = e.set->kRF[L][J];
    if (!skipped(e.set->nSubDom_lvl[L][J]))
      for (uint32_t m = 0; m < count; ++m) fn(J, static_cast<uint32_t>(e.set->iRFs[L][at + m]));
    at += count;
  }
}

void prolongate(const SEngine& e, int L) {
  const uint32_t n = e.set->nmult[L];
  for (uint32_t i = 0; i < n; ++i) w_work[i] = 0.0;
  if (e.set->nmult[L - 1] == 0) return;
  const int32_t* pinned = e.j_imposed != nullptr ? e.j_imposed[L - 1] : nullptr;
  if (pinned != nullptr)
    for (int32_t k = 1; k < pinned[0]; ++k) mgy[L - 1][pinned[k]] = 0.0;
  for_each_member(e, L, [&](uint32_t J, uint32_t m) { w_work[m] = mgy[L - 1][J]; });
}

// Sums the residual into level L-1; false when memory ran out.
bool restrict_to(const SEngine& e, int L) {
  const uint32_t n = e.set->nmult[L - 1];
  if (n == 0) return true;
  if (mgy[L - 1] == nullptr) {
    if (!m_alloc_array_8(n, &mgy[L - 1], mem__mg_core__mgy)) return alloc_failure(kLineMgy), false;
    if (!m_alloc_array_8(n, &mgf[L - 1], mem__mg_core__mgf)) return alloc_failure(kLineMgf), false;
  }
  std::fill(mgf[L - 1], mgf[L - 1] + n, 0.0);
  for_each_member(e, L, [&](uint32_t J, uint32_t m) { mgf[L - 1][J] += w_work[m]; });
  std::fill(mgy[L - 1], mgy[L - 1] + n, 0.0);
  return true;
}

SMgTargets subdomain_targets(const SEngine& e) {
  return {rr_target_subd, rrRef_subd, r0C_subd, mg_skip_subdomain, e.n_sub};
}

// Targets and thresholds per subdomain from the initial residual.
void init_targets(const SEngine& e, const double* eps_abs) {
  double* largest = c_norm_dom;
  std::fill(largest, largest + e.n_sub, 0.0);
  for (uint32_t i = 0; i < e.set->nmult[e.finest]; ++i) {
    const int32_t s = fine_subdomain(e, i);
    largest[s] = std::max(largest[s], std::fabs(w_work[i]));
  }
  previous_sweep_sum = 0.0;
  const SMgTargets g = subdomain_targets(e);
  for (int32_t j = 0; j < e.n_sub; ++j)
    if (!skipped(j)) mg_set_target(g, j, eps_abs[j], largest[j], &previous_sweep_sum);
}

int32_t count_subdomains(const SEngine& e) {
  int32_t n = 1;
  for (uint32_t i = 0; i < e.set->nmult[e.finest]; ++i) n = std::max(n, cell_subdomain(e, i) + 1);
  return n;
}

// The single-medium engine's steps of the shared cycle.
class CSingleMediumSteps final : public CMgCycleSteps {
 public:
  CSingleMediumSteps(const SEngine& e, const double* eps_abs) : e_(e), eps_abs_(eps_abs) {}
  int begin(SMgCycleState* st) override {
    const SMgSweepResult start = ::sweep_fine(e_, 0, 1);
    if (start.sweeps < 0) return MG_SOLVE_OUT_OF_MEMORY;
    st->r0sq = st->r2 = start.r2;
    init_targets(e_, eps_abs_);
    st->target_sum = 0.0;
    mg_add_targets(subdomain_targets(e_), &st->target_sum);
    return 1;
  }
  int coarsest_sweeps(int L, int E) override {
    const uint64_t ratio = uint64_t{30} * e_.set->nmult[e_.finest] / std::max(1u, e_.set->nmult[L]);
    return static_cast<int>(std::min<uint64_t>(30, ratio * static_cast<uint64_t>(E)));
  }
  SMgSweepResult sweep_fine(int max_sweeps, int task) override {
    return ::sweep_fine(e_, max_sweeps, task);
  }
  SMgSweepResult sweep_coarse(int L, int max_sweeps, int task, int level_kind, int last) override {
    return ::sweep_coarse(e_, L, max_sweeps, task, level_kind, last);
  }
  void prolongate(int L) override { ::prolongate(e_, L); }
  bool restrict_to(int L) override { return ::restrict_to(e_, L); }
  bool targets_met() override { return mg_targets_met(subdomain_targets(e_)); }
  void lower_thresholds() override { mg_lower_thresholds(subdomain_targets(e_)); }

 private:
  const SEngine& e_;
  const double* eps_abs_;
};

constexpr SMgCycleRules kEngineRules{"MG_engine inner it set to %2d\n",
                                     "REPEAT MG_engine\n",
                                     "\nWarning 2001\n",
                                     "rrRef_mg_engine=%18.8e success=%2d last=%2d task=%2d\n\n",
                                     "Tstep=%2d, MG_engine_it_through=%8d \n",
                                     4.0,
                                     16.0,
                                     false};

// The stall test on the finest residual r2 of each visit: keeps the last
// two residuals (both set on the first visit of the call) and answers true,
// leaving them as they are, when the residual has risen twice in a row.
bool residual_rose_twice(bool first, double r2, double& p1, double& p2) {
  if (first) {
    p1 = p2 = r2;
    return false;
  }
  if (p2 < p1 && p1 < r2) return true;
  p2 = p1, p1 = r2;
  return false;
}

// Smooths the finest level and judges the visit: converged when the visit
// cap ends a plain visit; not when the sweeps met their thresholds short of
// the targets (the thresholds are lowered for the next visit); by the
// targets when the sweeps ran out first. Two rises of the residual in a row
// end the pass. False when memory ran out.
bool smooth_finest(CMgCycleSteps& steps, int sweeps, bool first_visit, double* p1, double* p2,
                   SMgCycleState* st) {
  const SMgSweepResult s = steps.sweep_fine(sweeps, st->task);
  if (s.sweeps < 0) return false;
  st->total_sweeps += s.sweeps;
  st->r2 = s.r2;
  st->converged = s.converged;
  if (st->task == 1 && st->last == 1) {
    st->converged = true;
  } else if (s.converged && st->r2 > st->target_sum) {
    steps.lower_thresholds();
    st->converged = false;
  } else if (!s.converged) {
    st->converged = steps.targets_met();
  }
  if (residual_rose_twice(first_visit, st->r2, *p1, *p2)) st->last = 1, st->converged = false;
  return true;
}

}  // namespace

void mg_set_target(const SMgTargets& g, int32_t s, double t, double largest, double* sweep_sum) {
  const double t2 = t * t;
  g.rr_target[s] = g.rrRef[s];
  if (t2 * 1e-10 < g.rr_target[s]) g.rr_target[s] *= 0.0625;
  g.rr_target[s] = std::min(g.rr_target[s], t2);
  *sweep_sum += 2.0 * largest;
  g.r0C[s] = std::min(0.25 * largest, t);
}

bool mg_targets_met(const SMgTargets& g) {
  for (int32_t s = 0; s < g.n; ++s)
    if (!g.skipped(s) && g.rrRef[s] > g.rr_target[s]) return false;
  return true;
}

void mg_lower_thresholds(const SMgTargets& g) {
  for (int32_t s = 0; s < g.n; ++s)
    if (!g.skipped(s) && g.rr_target[s] < g.rrRef[s]) g.r0C[s] *= 0.3;
}

void mg_add_targets(const SMgTargets& g, double* sum) {
  for (int32_t s = 0; s < g.n; ++s)
    if (!g.skipped(s)) *sum += g.rr_target[s];
}

int mg_run_cycle(CMgCycleSteps& steps, const SMgCycleRules& rules, int8_t low, int8_t finest, SMgCycleState* st) {
  int E = kInnerSweeps[0], passes = 0;
  int cnt[MG_LEVELS] = {}, R[MG_LEVELS], nu[MG_LEVELS] = {}, E2[MG_LEVELS] = {};
  std::fill(R, R + MG_LEVELS, kCoarseVisits);
  slv_printf(rules.inner, E);
  if (steps.begin(st) != 1) return MG_SOLVE_OUT_OF_MEMORY;
  cnt[finest] = st->visits;
  double p1 = 0.0, p2 = 0.0;
  while (!st->converged) {
    R[finest] = kFinestVisits;
    int L = finest;
    cnt[L] = 0;
    st->last = 0;
    while (L <= finest) {
      steps.enter_level(L);
      int level_kind = 0;
      if (L == finest) {
        if (sw_check_pause_stop() == 2) return MG_SOLVE_NOTHING_OR_STOPPED;
        level_kind = -1;
        nu[L] = E2[L] = E;
      } else {
        E2[L] = E;
      }
      if (L == low) {
        level_kind = 1;
        nu[L] = steps.coarsest_sweeps(L, E2[finest]);
      }
      int sweeps = nu[L];
      st->task = 1;
      if (cnt[L] > 0) {
        steps.prolongate(L);
        sweeps = E2[L], st->task = 2, st->last = 0;
      }
      if (++cnt[L] >= R[L]) st->last = 1;
      mg_cur_level = static_cast<int8_t>(L);
      if (L == finest) {
        if (!smooth_finest(steps, sweeps, passes == 0 && cnt[L] == 1, &p1, &p2, st)) return MG_SOLVE_OUT_OF_MEMORY;
      } else {
        const SMgSweepResult s = steps.sweep_coarse(L, sweeps, st->task, level_kind, st->last);
        if (s.sweeps < 0) return MG_SOLVE_OUT_OF_MEMORY;
        st->converged = s.converged;
      }
      if (L == low || st->converged || st->last >= 1) {
        ++L;
        continue;
      }
      if (!steps.restrict_to(L)) return MG_SOLVE_OUT_OF_MEMORY;
      --L;
      cnt[L] = 0;
    }
    st->visits = cnt[finest];
    if (st->converged) break;
    ++passes;
    if (passes < 3 && st->r2 < rules.repeat_below * st->r0sq) {
      E = kInnerSweeps[passes];
      slv_printf(rules.repeat);
      slv_printf(rules.inner, E);
      continue;
    }
    if (st->r2 > rules.diverge_above * st->r0sq) st->last = 2;
    break;
  }
  return 1;
}

int mg_finish_cycle(const SMgCycleRules& rules, const SMgCycleState& st, double* res0, double* res) {
  *res0 = std::sqrt(st.r0sq);
  *res = std::sqrt(st.r2);
  if (st.last > 1 || !st.converged) {
    if (rules.warning != nullptr) slv_printf(rules.warning);
    register_solver_warning(1);
    slv_printf(rules.residual_line, st.r2, st.converged ? 1 : 0, st.last, st.task);
  }
  const bool failed = rules.unconverged_at_cap_fails ? st.last >= 1 && !st.converged : st.last > 1;
  if (failed) return MG_ENGINE_DIVERGED;
  slv_printf(rules.through, static_cast<int>(CurrentIteration), st.total_sweeps);
  return st.visits;
}

int MG_engine(int8_t medium, const MGLevelSet* set, int8_t low, int8_t finest, int8_t command,
              const SMgEngineSystem& fine, double* const* mgas, int32_t* const* j_imposed, const double* b,
              const double* eps_abs, double* x, double* res0, double* res) {
  if (command == MG_RELEASE) {
    release_all();
    return 1;
  }
  const uint32_t n_fine = set->nmult[finest];
  if (n_fine == 0) return MG_SOLVE_NOTHING_OR_STOPPED;
  SEngine e{medium, set, low, finest, &fine, mgas, j_imposed, b, x, 0, solver_threads(), false};
  e.n_sub = count_subdomains(e);
  e.one_subdomain = e.n_sub == 1;
  const uint32_t n_sub = static_cast<uint32_t>(e.n_sub);
  if (!w_work.Alloc(n_fine, mem__mg_core__w)) return alloc_failure(kLineW);
  double** per_subdomain[4] = {&rr_target_subd, &rrRef_subd, &r0C_subd, &c_norm_dom};
  const int32_t tags[4] = {mem__mg_core__rr_target_subd, mem__mg_core__rrRef_subd, mem__mg_core__r0C_subd,
                           mem__mg_core__c_norm_dom};
  // From the step's scratch store: a group solve runs the engine for each
  // of its variables.
  for (int k = 0; k < 4; ++k) {
    *per_subdomain[k] = static_cast<double*>(scratch_take(uint64_t{n_sub} * sizeof(double), tags[k]));
    if (*per_subdomain[k] == nullptr) return release_all(), alloc_failure(kLineTargets + 2 * k);
  }
  compute_omega = true;
  CSingleMediumSteps steps(e, eps_abs);
  SMgCycleState st;
  const int rc = mg_run_cycle(steps, kEngineRules, low, finest, &st);
  release_all();
  if (rc != 1) return rc;
  return mg_finish_cycle(kEngineRules, st, res0, res);
}

int8_t MG_make_levels_SS(const MGLevelSet* set, int8_t low, int8_t finest, int8_t command, SMgtCouplings* levels) {
  if (command == MG_RELEASE) {
    for (int l = 0; l < finest; ++l) free_coupling_level(&levels[l]);
    return 1;
  }
  for (int L = finest; L > low; --L) {
    const uint32_t n_fine = set->nmult[L], n_coarse = set->nmult[L - 1];
    const SCouplingSide side{set, true, n_fine, n_coarse};
    if (MG_merge_couplings(levels[L], L == finest, 1, side, side, L, &levels[L - 1]) < 0) {
      for (int l = 0; l < finest; ++l) free_coupling_level(&levels[l]);
      return -1;
    }
  }
  return low;
}

int MG_make_level_matrices_SS(int8_t low, int8_t finest, int8_t command, SMgtCouplings* levels) {
  if (command == MG_RELEASE) {
    for (int l = 0; l < finest; ++l) m_free(&levels[l].coeffs);
    return 1;
  }
  for (int L = finest; L > low; --L)
    if (MG_restrict_couplings(levels[L], &levels[L - 1]) < 0) return -1;
  return 1;
}
