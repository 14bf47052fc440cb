/*
 * Solves the temperature system of several coupled media by multigrid and builds the coarse form
 * of the couplings between them. The media and their pairwise couplings sit in two shared tables,
 * mgt_media and mgt_couplings, which have to be filled before any entry point is called.
 * MGT_make_levels_m makes the coarse coupling structure and MGT_make_level_matrices_m then sums
 * coefficients into it; the second step can be repeated on an unchanged structure. A solve goes
 * through run_engine, which allocates one engine, hands its sweeps and level transfers to the
 * shared cycle as CCoupledSteps, and releases the engine again. The solid engine takes the same
 * path with the solid medium alone, after borrowing the solid slots of the shared tables.
 */
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/b_alloc_free.h"
#include "common/flowpar/v_flow_data.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/dll/solver_warnings.h"

// Indexed by medium, with the fluid in slot 0 and the solid in slot 1. MG_engine_MI overwrites the
// solid slot during its call and puts it back afterwards.
SMgtMedium mgt_media[MGT_MEDIA_MAX] = {};
// Entry [m][o][L] couples the rows of medium m to the unknowns of medium o on global level L, so
// [m][o] and [o][m] are separate lists. Only the levels below the finest are owned and freed here.
SMgtCouplings mgt_couplings[MGT_MEDIA_MAX][MGT_MEDIA_MAX][MG_LEVELS] = {};

namespace {

constexpr const char* kSource = "source/SOLVER/solver/ff_mg_t_sweep_tools";
constexpr int kCoarsestSweeps = 30;
// A solid subdomain whose squared residual is this small counts as solved.
constexpr double kQuietSolid = 1e-20;
// Couplings below this leave a one-entry coarse row to the sweeps.
constexpr double kNegligibleCoupling = 1e-14;
constexpr int kMedFluid = 0, kMedSolid = 1;

// The figure that is logged comes from the caller, not from the place of the call, so each caller
// has to pass the one that belongs to its array.
int alloc_failure(int line, const char* source = kSource) {
  slv_printf("\nmg(): ERROR: Can not allocate memory %s (%d)", source, line);
  return MG_SOLVE_OUT_OF_MEMORY;
}

// Where an engine's allocation failures point: its source and the lines of
// w (the activity flags name it too), the first per-subdomain array (the
// others follow every second line), mgy and mgf. The solid engine belongs
// to the multigrid engine's module.
struct SAllocLines {
  const char* source;
  int w, targets, mgy, mgf;
};
constexpr SAllocLines kCoupledLines{kSource, 1346, 1393, 1633, 1635};
constexpr SAllocLines kSolidLines{"source/SOLVER/solver/mg_core", 2120, 2160, 2398, 2400};

// An array charged to its allocation tag, freed with its owner.
template <class T>
struct CTrackedArray {
  T* p = nullptr;
  uint32_t n = 0;
  uint32_t capacity = 0;  // elements the block holds; kept while levels of other sizes use it
  // Not copyable, because the destructor frees the block and two owners would free it twice.
  CTrackedArray() = default;
  CTrackedArray(const CTrackedArray&) = delete;
  CTrackedArray& operator=(const CTrackedArray&) = delete;
  ~CTrackedArray() { m_free(&p); }
  // n elements of `value`; false when the memory is not there.
  bool Assign(uint32_t count, T value, int32_t tag) {
    // A block is kept as long as it is large enough: after Assign(100) and Assign(40) the capacity
    // is still 100, so the next Assign(100) allocates nothing.
    if (count > capacity || p == nullptr) {
      m_free(&p);
      n = capacity = 0;
      // At least one element is requested, so a count of zero still gives a non-null block and
      // does not look like a failed allocation.
      if (!m_alloc_array_width(std::max(count, 1u), reinterpret_cast<void**>(&p), sizeof(T), tag, __LINE__))
        return false;
      capacity = std::max(count, 1u);
    }
    n = count;
    // The fill runs on a reused block too, so values left by another level never show through.
    std::fill(p, p + n, value);
    return true;
  }
  T& operator[](size_t i) const { return p[i]; }
  T* begin() const { return p; }
  T* end() const { return p + n; }
  size_t size() const { return n; }
};

// The work arrays of one medium for one call.
struct SMedWork {
  // Allocated once for the finest level; coarse levels use its leading entries.
  CTrackedArray<double> w;  // residual, then prolongated correction (w_med)
  // Indexed by subdomain: the target of the squared residual, the present squared residual, the
  // residual size below which an unknown goes to rest, and the largest residual met in the latest
  // sweep.
  CTrackedArray<double> rr_target, rrRef, r0C, c_norm;
  // Sum of c_norm after the latest fine sweep. It outlives a single visit of the finest level, so
  // the first sweep of the next visit is compared with the last sweep of the one before.
  double prev_sum = 0.0;
  // Correction and right-hand side per global level, made by restrict_to on the first descent into
  // the level and kept until the engine is released.
  double* mgy[MG_LEVELS] = {};
  double* mgf[MG_LEVELS] = {};
  // Per coarse level: the start of every row in its coefficients, made
  // once per call.
  std::vector<uint32_t> row_at[MG_LEVELS];
  // Per level and partner medium: first coupling and count per unknown.
  std::vector<int32_t> first[MG_LEVELS][MGT_MEDIA_MAX];
  std::vector<int32_t> count[MG_LEVELS][MGT_MEDIA_MAX];
  // One buffer serves all levels; raise_flags resizes it and sets it to 1 at the start of a visit.
  CTrackedArray<uint8_t> flags;
};

// Everything one solve needs beyond the shared tables. The arrays x and b are indexed by medium,
// and slots before `first` may hold null pointers.
struct SEngine {
  int8_t first = 0;  // the first medium taking part
  int8_t media = 0;  // one past the last
  bool solid_only = false;  // the solid engine's rules (MG_engine_MI)
  const SAllocLines* lines = &kCoupledLines;
  int8_t finest = 0;
  int8_t lowest = 0;
  double* const* x = nullptr;
  const double* const* b = nullptr;
  SMedWork work[MGT_MEDIA_MAX];
  // True until one sweep of the finest level is complete; during that sweep the fluid's relaxation
  // factors are stored in local_ome.
  bool compute_omega = false;
};

// There is one engine at a time: starting a new one releases the old one, so solves cannot be
// nested.
SEngine* g_engine = nullptr;

void release_engine() {
  if (g_engine == nullptr) return;
  // The level arrays are plain pointers and must be freed before the delete; the tracked arrays in
  // the work records free themselves.
  for (SMedWork& w : g_engine->work)
    for (int l = 0; l < MG_LEVELS; ++l) m_free(&w.mgy[l]), m_free(&w.mgf[l]);
  delete g_engine;
  g_engine = nullptr;
}

/* ---- what one medium looks like on one global level ---- */

int8_t medium_level(const SEngine& e, int m, int L) {
  // Media may have different depths. A medium whose lowest level is 3 answers 3 for global levels
  // 3, 2 and 1, and so stays on that level while deeper media go on down.
  const SMgtMedium& md = mgt_media[m];
  if (md.set == nullptr) return e.finest;
  return static_cast<int8_t>(std::max<int>(L, md.low));
}

// One medium as the sweeps see it on one level. On the finest level x and b are the caller's
// arrays; on a coarse level they are the correction mgy and the restricted residual mgf. It owns
// nothing and is stale once the engine is released.
struct SView {
  int m;
  int L;       // global level
  int8_t Lm;   // the medium's own level
  bool fine;
  uint32_t n;
  double* x;
  const double* b;
  const SMgtMedium* md;
  const uint32_t* ka;
  const int32_t* jas;
  const double* a;
  const uint32_t* at;  // coarse row offsets

  // A fine row keeps its diagonal at the position given by diag[i]; a coarse row keeps it as its
  // first entry.
  double diag(uint32_t i) const { return fine ? md->fine.a[i][md->fine.diag[i]] : a[at[i]]; }
  // The count includes the diagonal, so a length of 1 means a row without neighbours in its own
  // medium.
  uint32_t length(uint32_t i) const { return fine ? md->fine.length[i] : ka[i]; }
  template <class Fn>
  void for_row(uint32_t i, Fn fn) const {
    if (fine) {
      for (int k = 0; k < md->fine.length[i]; ++k) fn(md->fine.j[i][k], md->fine.a[i][k]);
    } else {
      for (uint32_t k = at[i]; k < at[i + 1]; ++k) fn(jas[k], a[k]);
    }
  }
};

// Coarse subdomain numbers are read from the table entry Lm + 1 for unknowns of level Lm; keep
// this shift when touching the index. A fine cell without a subdomain counts as subdomain 0.
int32_t subdomain_of(const SView& v, uint32_t i) {
  if (!v.fine) return v.md->set->nSubDom_lvl[v.Lm + 1][i];
  const CV* cell = v.m == kMedSolid ? pSCV[i] : pFCV[i];
  return cell->subdomain != nullptr ? cell->subdomain->index : 0;
}

bool skipped(const SView& v, int32_t s) { return v.md->skip != nullptr && v.md->skip[s] != 0; }

// The coarse pointers come from mgy and mgf, which restrict_to allocates, so a coarse view may be
// made only after the first restriction into that level.
SView make_view(SEngine& e, int m, int L) {
  SView v{};
  v.m = m, v.L = L, v.md = &mgt_media[m];
  v.Lm = medium_level(e, m, L);
  v.fine = L == e.finest;
  if (v.fine) {
    v.n = v.md->n;
    v.x = e.x[m];
    v.b = e.b[m];
    return v;
  }
  v.n = v.md->set->nmult[v.Lm];
  v.x = e.work[m].mgy[L];
  v.b = e.work[m].mgf[L];
  v.ka = v.md->set->ka[v.Lm];
  v.jas = v.md->set->jas[v.Lm];
  v.a = v.md->mgas[v.Lm];
  std::vector<uint32_t>& at = e.work[m].row_at[L];
  // The size doubles as the mark that the offsets exist. They are prefix sums of the row lengths:
  // lengths 3, 2, 4 give 0, 3, 5, 9, and row 1 covers entries 3 and 4.
  if (at.size() != v.n + 1) {
    at.assign(v.n + 1, 0);
    for (uint32_t i = 0; i < v.n; ++i) at[i + 1] = at[i] + v.ka[i];
  }
  v.at = at.data();
  return v;
}

/* ---- couplings ---- */

const SMgtCouplings& couplings(int m, int o, int L) { return mgt_couplings[m][o][L]; }

// The first coupling and count of every flagged unknown of a list.
void coupling_offsets(const SMgtCouplings& c, bool finest, int8_t order, uint32_t n, std::vector<int32_t>* first,
                      std::vector<int32_t>* count) {
  // Unknowns without a flag keep count 0, and callers test the count before they use the start.
  first->assign(n, 0);
  count->assign(n, 0);
  // A pair of media without couplings has null flags, which leaves all counts at zero.
  if (c.flags == nullptr) return;
  std::vector<int32_t> index(n, -1);
  if (finest) {
    if (c.counts8 == nullptr) return;
    // The counts are compacted: they hold one entry per flagged unknown, not per unknown, so the
    // rank among the flagged ones has to be found first. With order 0 that rank follows colF, with
    // order 1 the storage order.
    mg_compact_index_ordered(order, c.flags, c.counts8, n, index.data(), first->data());
  } else {
    if (c.counts == nullptr) return;
    mg_compact_index(c.flags, c.counts, n, index.data(), first->data());
  }
  for (uint32_t i = 0; i < n; ++i)
    if (c.flags[i] != 0) (*count)[i] = finest ? c.counts8[index[i]] : c.counts[index[i]];
}

// The start and count of the couplings of every unknown of medium m to
// medium o on level L (count 0 when none). The finest fluid and porous
// lists follow colF, the solid's its storage order.
void index_couplings(SEngine& e, int m, int o, int L, uint32_t n) {
  const bool finest = L == e.finest;
  const int8_t order = finest && m != kMedSolid && colF != nullptr ? 0 : 1;
  coupling_offsets(couplings(m, o, L), finest, order, n, &e.work[m].first[L][o], &e.work[m].count[L][o]);
}

// Calls fn(partner medium, unknown of that medium, coefficient) for the couplings of unknown i. It
// reads the index made by make_views; an empty index is passed over as having no couplings.
template <class Fn>
void for_couplings(const SEngine& e, const SView& v, uint32_t i, Fn fn) {
  for (int o = e.first; o < e.media; ++o) {
    const std::vector<int32_t>& cnt = e.work[v.m].count[v.L][o];
    if (cnt.empty() || cnt[i] == 0) continue;
    const SMgtCouplings& c = couplings(v.m, o, v.L);
    const int32_t f = e.work[v.m].first[v.L][o][i];
    for (int32_t k = 0; k < cnt[i]; ++k) fn(o, c.targets[f + k], c.coeffs[f + k]);
  }
}

/* ---- sweeps ---- */

double residual(const SEngine& e, const SView& v, const SView* views, uint32_t i) {
  // The result is b - A x, with the couplings subtracted like ordinary row entries. The partner
  // values are read from the views as they stand, so a sweep already uses what it has just updated
  // in another medium.
  double r = v.b[i];
  v.for_row(i, [&](int32_t j, double a) { r -= a * v.x[j]; });
  for_couplings(e, v, i, [&](int o, int32_t t, double a) { r -= a * views[o].x[t]; });
  return r;
}

// Damps rows with weak diagonals: a diagonal of 4 with off-diagonal sizes summing to 4 gives 1.5 /
// 2 = 0.75, while a sum of 2 or less gives the cap of 1.
double row_omega(const SView& v, uint32_t i) {
  const double d = std::fabs(v.diag(i));
  // Written as a negated comparison so that a NaN diagonal also ends here with factor 0, as a zero
  // diagonal does.
  if (!(d > 0.0)) return 0.0;
  double off = 0.0;
  v.for_row(i, [&](int32_t j, double a) { off += j == static_cast<int32_t>(i) ? 0.0 : std::fabs(a); });
  return std::min(1.0, 1.5 / (1.0 + off / d));
}

// The solid engine over-relaxes only on coarse levels, with 1.75 in the subdomains marked in
// T_S_2point_Mat_mg. The coupled engine does so only on the finest level, with 1.7 for the solid
// when its scheme slot is nonzero; there the fluid uses its per-row factor and other media use 1.
double relax_factor(SEngine& e, const SView& v, uint32_t i) {
  if (e.solid_only) {
    if (v.fine || T_S_2point_Mat_mg == nullptr) return 1.0;
    return T_S_2point_Mat_mg[subdomain_of(v, i)] != 0 ? 1.75 : 1.0;
  }
  if (!v.fine) return 1.0;
  if (v.m == kMedSolid) return I_arr[i_slot::kSolidScheme] != 0 ? 1.7 : 1.0;
  if (v.m != kMedFluid) return 1.0;
  if (local_ome == nullptr) return row_omega(v, i);
  // Computing a factor walks the whole row, so it is done in the first fine sweep and read back in
  // later ones.
  if (e.compute_omega) local_ome[i] = row_omega(v, i);
  return local_ome[i];
}

// Turns the sweep position k into an unknown. colF numbers finest-level cells, so coarse levels
// and the solid are swept in storage order.
uint32_t visit(const SView& v, uint32_t k) {
  return v.fine && v.m != kMedSolid && colF != nullptr ? static_cast<uint32_t>(colF[k]) : k;
}

// Activity flags of every medium on one level, all set; false without memory.
bool raise_flags(SEngine& e, const SView* views) {
  for (int m = e.first; m < e.media; ++m)
    if (!e.work[m].flags.Assign(views[m].n, 1, mem__ff_mg_t_sweep_tools__C_norm_flags_med)) return false;
  return true;
}

// One Gauss-Seidel sweep over every medium; false when no unknown was
// active. `all`: every unknown, without activity flags.
bool sweep_once(SEngine& e, const SView* views, bool all) {
  // The unknowns are updated in place, so later rows of the same sweep see the new values.
  bool any = false;
  for (int m = e.first; m < e.media; ++m) {
    const SView& v = views[m];
    SMedWork& w = e.work[m];
    // Cleared per sweep; a subdomain in which no unknown is active therefore reports 0 and passes
    // the threshold test.
    std::fill(w.c_norm.begin(), w.c_norm.end(), 0.0);
    for (uint32_t k = 0; k < v.n; ++k) {
      const uint32_t i = visit(v, k);
      const int32_t s = subdomain_of(v, i);
      // The test of `all` comes first because the plain passes in begin run before raise_flags has
      // given the flags a buffer.
      if (skipped(v, s) || (!all && w.flags[i] == 0)) continue;
      any = true;
      const double rho = residual(e, v, views, i);
      const double d = v.diag(i);
      // A row with a zero diagonal is left unchanged, but its residual still counts in the norm
      // below.
      if (d != 0.0) v.x[i] += relax_factor(e, v, i) * rho / d;
      // The norm takes the residual found before the update, so it describes the state that the
      // sweep met and not the one it leaves.
      w.c_norm[s] = std::max(w.c_norm[s], std::fabs(rho));
      if (all) continue;
      // A residual above the threshold wakes the whole row, the unknown itself included through
      // its diagonal, and the coupled unknowns of other media. Otherwise the unknown rests until a
      // neighbour wakes it.
      if (std::fabs(rho) > w.r0C[s]) {
        v.for_row(i, [&](int32_t j, double) { w.flags[j] = 1; });
        for_couplings(e, v, i, [&](int o, int32_t t, double) { e.work[o].flags[t] = 1; });
      } else {
        w.flags[i] = 0;
      }
    }
  }
  // Cleared only after a fine sweep, since local_ome is filled on no other level.
  if (views[e.first].fine) e.compute_omega = false;
  return any;
}

// Subdomains that are left out are passed over, as their norms say nothing about the solution.
bool all_below_thresholds(SEngine& e, const SView* views) {
  for (int m = e.first; m < e.media; ++m)
    for (size_t s = 0; s < e.work[m].c_norm.size(); ++s)
      if (!skipped(views[m], static_cast<int32_t>(s)) && e.work[m].c_norm[s] > e.work[m].r0C[s]) return false;
  return true;
}

// Residuals of every medium into w; the squared sum per subdomain into
// rrRef (finest level). Returns the total.
double residual_pass(SEngine& e, const SView* views) {
  // The total stays 0 on a coarse level, because the sums per subdomain are kept for the finest
  // level only; there the call matters just for filling w.
  double r2 = 0.0;
  for (int m = e.first; m < e.media; ++m) {
    const SView& v = views[m];
    SMedWork& w = e.work[m];
    if (v.fine) std::fill(w.rrRef.begin(), w.rrRef.end(), 0.0);
    for (uint32_t i = 0; i < v.n; ++i) {
      const int32_t s = subdomain_of(v, i);
      if (skipped(v, s)) continue;
      const double r = residual(e, v, views, i);
      w.w[i] = r;
      if (v.fine) w.rrRef[s] += r * r;
    }
    if (v.fine)
      for (double x : w.rrRef) r2 += x;
  }
  return r2;
}

void add_correction(SEngine& e, const SView* views) {
  for (int m = e.first; m < e.media; ++m)
    for (uint32_t i = 0; i < views[m].n; ++i)
      if (!skipped(views[m], subdomain_of(views[m], i))) views[m].x[i] += e.work[m].w[i];
}

// Task 2 means that w holds a correction brought up by prolongate. It has to be added before the
// sweeps, because the residual pass at the end overwrites w.
SMgSweepResult sweep_fine(SEngine& e, const SView* views, int max_sweeps, int task) {
  if (task == 2) add_correction(e, views);
  if (!raise_flags(e, views)) return {alloc_failure(e.lines->w, e.lines->source), false, 0.0};
  bool converged = false, grew = false;
  int k = 0;
  // Sweeping goes on after convergence while the norm sum of some medium has more than doubled:
  // with 3 before and 7 now, 7 > 6 asks for another sweep.
  while (k < max_sweeps && (!converged || grew)) {
    const bool active = sweep_once(e, views, false);
    // No active unknown counts as converged, whatever the norms say.
    converged = !active || all_below_thresholds(e, views);
    grew = false;
    for (int m = e.first; m < e.media; ++m) {
      double sum = 0.0;
      for (double c : e.work[m].c_norm) sum += c;
      grew = grew || sum > 2.0 * e.work[m].prev_sum;
      e.work[m].prev_sum = sum;
    }
    ++k;
  }
  // The residuals are formed even after convergence: the cycle needs the total, the targets need
  // rrRef, and a following restriction reads w.
  return {k, converged, residual_pass(e, views)};
}

// True for a row that holds nothing but its diagonal and has no coupling larger than 1e-14 in
// size; such an unknown depends on its right-hand side alone.
bool solved_directly(const SEngine& e, const SView& v, uint32_t i) {
  if (v.length(i) != 1) return false;
  bool coupled = false;
  for_couplings(e, v, i, [&](int, int32_t, double a) { coupled = coupled || std::fabs(a) > kNegligibleCoupling; });
  return !coupled;
}

SMgSweepResult sweep_coarse(SEngine& e, const SView* views, int max_sweeps, int task, int level_kind, int last) {
  for (int m = e.first; m < e.media; ++m) {
    const SView& v = views[m];
    for (uint32_t i = 0; i < v.n; ++i)
      if (!skipped(v, subdomain_of(v, i)) && solved_directly(e, v, i)) {
        // The exact value b / diagonal is set at once; a zero diagonal gives 0 and avoids the
        // division.
        v.x[i] = v.diag(i) != 0.0 ? v.b[i] / v.diag(i) : 0.0;
        // Without this zero, add_correction below would add the prolongated value on top of the
        // exact one.
        e.work[m].w[i] = 0.0;
      }
  }
  if (task == 2) add_correction(e, views);
  if (!raise_flags(e, views)) return {alloc_failure(e.lines->w, e.lines->source), false, 0.0};
  bool converged = false;
  int k = 0;
  while (k < max_sweeps && !converged) {
    const bool active = sweep_once(e, views, false);
    converged = !active || all_below_thresholds(e, views);
    ++k;
  }
  // The residuals are needed only for a further descent. If the level converged, level_kind is 1
  // or last is set, w keeps its former content and must not be restricted.
  if (!converged && level_kind != 1 && last == 0) residual_pass(e, views);
  return {k, converged, 0.0};
}

/* ---- level transfer ---- */

template <class Fn>
void for_each_member(const SMgtMedium& md, int Lm, uint32_t n_coarse, Fn fn) {
  // The members of the coarse unknowns lie back to back: counts 2 and 3 put those of J = 0 at
  // positions 0 and 1, and those of J = 1 at 2 to 4. Both tables are indexed by the upper level.
  uint32_t at = 0;
  for (uint32_t J = 0; J < n_coarse; ++J) {
    const uint32_t count = md.set->kRF[Lm][J];
    for (uint32_t k = 0; k < count; ++k) fn(J, static_cast<uint32_t>(md.set->iRFs[Lm][at + k]));
    at += count;
  }
}

// False at or below the medium's own lowest level. The transfers then copy one to one, because
// levels L and L - 1 are the same unknowns for that medium.
bool has_level_below(const SEngine& e, int m, int L) {
  return mgt_media[m].set != nullptr && L > mgt_media[m].low && L <= e.finest;
}

// The correction of level L-1 into w of level L.
void prolongate(SEngine& e, const SView* upper, int L) {
  for (int m = e.first; m < e.media; ++m) {
    SMedWork& w = e.work[m];
    const double* y = w.mgy[L - 1];
    // An unknown that belongs to no coarse unknown keeps this zero and so gets no correction.
    std::fill(w.w.begin(), w.w.begin() + upper[m].n, 0.0);
    if (!has_level_below(e, m, L)) {
      std::copy(y, y + upper[m].n, w.w.begin());
      continue;
    }
    const SMgtMedium& md = mgt_media[m];
    const uint32_t nc = md.set->nmult[L - 1];
    // Pinned coarse rows must not correct their members. Entry 0 of the list is the end index, not
    // the count: a value of 3 means that the rows stand in entries 1 and 2.
    if (md.j_imposed != nullptr && md.j_imposed[L - 1] != nullptr)
      for (int32_t k = 1; k < md.j_imposed[L - 1][0]; ++k) w.mgy[L - 1][md.j_imposed[L - 1][k]] = 0.0;
    // Each member receives the coarse value unchanged, the counterpart of the plain summing in
    // restrict_to.
    for_each_member(md, L, nc, [&](uint32_t J, uint32_t i) { w.w[i] = y[J]; });
  }
}

// The residuals of level L summed into level L-1; false without memory.
bool restrict_to(SEngine& e, const SView* upper, int L) {
  // Reads the residuals in w, so a sweep that ended with a residual pass on level L has to come
  // first.
  for (int m = e.first; m < e.media; ++m) {
    SMedWork& w = e.work[m];
    const bool below = has_level_below(e, m, L);
    const uint32_t nc = below ? mgt_media[m].set->nmult[L - 1] : upper[m].n;
    // The arrays are made on the first descent and reused later, as the level sizes do not change
    // within a call.
    if (w.mgy[L - 1] == nullptr) {
      if (!m_alloc_array_8(std::max(nc, 1u), &w.mgy[L - 1], mem__ff_mg_t_sweep_tools__mgy_med))
        return alloc_failure(e.lines->mgy, e.lines->source), false;
      if (!m_alloc_array_8(std::max(nc, 1u), &w.mgf[L - 1], mem__ff_mg_t_sweep_tools__mgf_med))
        return alloc_failure(e.lines->mgf, e.lines->source), false;
    }
    std::fill(w.mgf[L - 1], w.mgf[L - 1] + nc, 0.0);
    // The coarse unknown is a correction, so each descent starts it from zero and not from the
    // last cycle's result.
    std::fill(w.mgy[L - 1], w.mgy[L - 1] + nc, 0.0);
    if (!below) {
      std::copy(w.w.begin(), w.w.begin() + nc, w.mgf[L - 1]);
      continue;
    }
    for_each_member(mgt_media[m], L, nc, [&](uint32_t J, uint32_t i) { w.mgf[L - 1][J] += w.w[i]; });
  }
  return true;
}

// Visits the couplings of every flagged unknown of a finest-level list in
// list order (colF, or storage order): fn(unknown, position in the list).
template <class Fn>
void walk_couplings(const uint8_t* flags, const int8_t* counts, uint32_t n, bool storage_order, Fn fn) {
  if (flags == nullptr || counts == nullptr) return;
  // `flagged` counts the flagged unknowns met so far and `at` the couplings before them. Both
  // advance only on flagged unknowns, so the visiting order must be the one in which the list was
  // written.
  int32_t flagged = 0, at = 0;
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t i = storage_order ? t : static_cast<uint32_t>(colF[t]);
    if (flags[i] == 0) continue;
    for (int32_t k = 0; k < counts[flagged]; ++k) fn(i, at + k);
    at += counts[flagged++];
  }
}

/* ---- set-up of one call ---- */

int32_t count_subdomains(const SView& v) {
  // One more than the highest subdomain number, and at least 1, so the arrays per subdomain exist
  // even for a medium without cells.
  int32_t n = 1;
  for (uint32_t i = 0; i < v.n; ++i) n = std::max(n, subdomain_of(v, i) + 1);
  return n;
}

// Bundles pointers into the work arrays without copying; what the shared target functions write
// lands in the engine.
SMgTargets targets_of(SEngine& e, int m) {
  SMedWork& w = e.work[m];
  return {w.rr_target.p, w.rrRef.p, w.r0C.p, mgt_media[m].skip, static_cast<int32_t>(w.rr_target.size())};
}

// Needs w and rrRef from a residual pass over the finest level, since both the largest residual
// and the squared sum are read here.
void init_targets(SEngine& e, const SView* views, const double* const* tol) {
  for (int m = e.first; m < e.media; ++m) {
    SMedWork& w = e.work[m];
    std::vector<double> largest(w.c_norm.size(), 0.0);  // per subdomain
    for (uint32_t i = 0; i < views[m].n; ++i) {
      const int32_t s = subdomain_of(views[m], i);
      largest[s] = std::max(largest[s], std::fabs(w.w[i]));
    }
    // Reset before the loop, because mg_set_target is handed its address for each subdomain that
    // takes part.
    w.prev_sum = 0.0;
    const SMgTargets g = targets_of(e, m);
    for (int32_t s = 0; s < g.n; ++s) {
      if (g.skipped(s)) continue;
      mg_set_target(g, s, tol[m][s], largest[s], &w.prev_sum);
      const bool quiet = m == kMedSolid && w.rrRef[s] <= kQuietSolid;
      if (quiet) w.rr_target[s] = kQuietSolid;
      // The threshold is put at 100 times the largest starting residual, so the unknowns of such a
      // subdomain start below it and go to rest when first swept.
      if (quiet && e.solid_only) w.r0C[s] = 100.0 * largest[s];
    }
  }
}

bool targets_met(SEngine& e) {
  for (int m = e.first; m < e.media; ++m)
    if (!mg_targets_met(targets_of(e, m))) return false;
  return true;
}

double target_sum(SEngine& e) {
  double S = 0.0;
  for (int m = e.first; m < e.media; ++m) mg_add_targets(targets_of(e, m), &S);
  return S;
}

void lower_thresholds(SEngine& e) {
  for (int m = e.first; m < e.media; ++m) mg_lower_thresholds(targets_of(e, m));
}

// Views of every medium on level L, with their coupling indexes.
void make_views(SEngine& e, int L, SView* views) {
  // Views are renewed at each level change, while the coupling indexes are made once per level and
  // recognised by their size.
  for (int m = e.first; m < e.media; ++m) views[m] = make_view(e, m, L);
  for (int m = e.first; m < e.media; ++m)
    for (int o = e.first; o < e.media; ++o)
      if (e.work[m].first[L][o].size() != views[m].n) index_couplings(e, m, o, L, views[m].n);
}

// The cycle goes down to the deepest level of any medium taking part; shallower ones stop earlier
// through medium_level.
int8_t lowest_level(const SEngine& e) {
  int8_t low = e.finest;
  for (int m = e.first; m < e.media; ++m)
    if (mgt_media[m].set != nullptr) low = std::min(low, mgt_media[m].low);
  return low;
}

// Allocates the work arrays of every medium; 1, or MG_SOLVE_OUT_OF_MEMORY.
int start_engine(int8_t first, int8_t media, int8_t finest, double* const* x, const double* const* b) {
  release_engine();
  g_engine = new SEngine;
  SEngine& e = *g_engine;
  e.first = first, e.media = media, e.finest = finest, e.x = x, e.b = b;
  // The engine counts as solid only when the solid is the first medium; this picks the relaxation
  // rules, the log texts and the failure figures.
  e.solid_only = first == kMedSolid;
  e.lines = e.solid_only ? &kSolidLines : &kCoupledLines;
  e.lowest = lowest_level(e);
  e.compute_omega = true;
  SView views[MGT_MEDIA_MAX] = {};
  for (int m = first; m < media; ++m) {
    views[m] = make_view(e, m, finest);
    // Counted on the finest level and used for all levels, so coarse subdomain numbers must stay
    // within this range.
    const size_t n_sub = static_cast<size_t>(count_subdomains(views[m]));
    SMedWork& w = e.work[m];
    if (!w.w.Assign(std::max(views[m].n, 1u), 0.0, mem__ff_mg_t_sweep_tools__w_med))
      return alloc_failure(e.lines->w, e.lines->source);
    // The tags stand in the same order as the arrays below; the two lists must be changed
    // together.
    const int32_t tags[4] = {mem__ff_mg_t_sweep_tools__rr_target_med, mem__ff_mg_t_sweep_tools__rrRef_med,
                             mem__ff_mg_t_sweep_tools__r0C_med, mem__ff_mg_t_sweep_tools__c_norm_med};
    CTrackedArray<double>* per_subdomain[4] = {&w.rr_target, &w.rrRef, &w.r0C, &w.c_norm};
    // The reported figure moves by 2 per array: in the coupled engine the third one, r0C, gives
    // 1393 + 2 * 2 = 1397.
    for (int k = 0; k < 4; ++k)
      if (!per_subdomain[k]->Assign(static_cast<uint32_t>(n_sub), 0.0, tags[k]))
        return alloc_failure(e.lines->targets + 2 * k, e.lines->source);
  }
  return 1;
}

}  // namespace

// Takes interface couplings to cells of known temperature out of the matrix and moves their effect
// to the right-hand side. Repeating it on the same coefficients changes nothing, as those already
// handled are zero.
void fix_interface_couplings(const SFixInterface& f) {
  // A solid cell is fixed when a value is imposed on it, or when it is the representative cell of
  // a subdomain flagged in `neumann`. Both optional arrays may be null.
  const auto solid_fixed = [&](int32_t j) {
    double imposed = 0.0;
    if (get_volume_source_value(pSCV[j], &imposed)) return true;
    const int32_t g = pSCV[j]->subdomain->index;
    return f.neumann != nullptr && f.neumann[g] != 0 && f.rep != nullptr && f.rep[g] == j;
  };
  const auto fluid_fixed = [](int32_t i) {
    double imposed = 0.0;
    return get_volume_source_value(pFCV[i], &imposed);
  };
  walk_couplings(part_F, kfs, static_cast<uint32_t>(nFCV), colF == nullptr, [&](uint32_t i, int32_t k) {
    if (!solid_fixed(ifs[k])) return;
    // The sign matches the residual, b - a * x: with a = -2 and T = 300 the right side grows by
    // 600. The coefficient must be zeroed afterwards, or the term would count twice.
    f.rhs_fluid[i] -= f.T_solid[ifs[k]] * afs[k];
    afs[k] = 0.0;
  });
  walk_couplings(part_S, ksf, static_cast<uint32_t>(nSCV), true, [&](uint32_t j, int32_t k) {
    if (!fluid_fixed(isf[k])) return;
    f.rhs_solid[j] -= f.T_fluid[isf[k]] * asf[k];
    asf[k] = 0.0;
  });
  // In this list only the coefficient is cleared; neither right-hand side changes.
  walk_couplings(part_S2, ksf2, static_cast<uint32_t>(nSCV), true, [&](uint32_t, int32_t k) {
    if (fluid_fixed(isf2[k])) asf2[k] = 0.0;
  });
}

namespace {

// The coupled engine's steps of the shared cycle; the views follow the
// level being visited.
class CCoupledSteps final : public CMgCycleSteps {
 public:
  CCoupledSteps(SEngine& e, SView* views, const double* const* tol) : e_(e), views_(views), tol_(tol) {}
  int begin(SMgCycleState* st) override {
    // The order matters: the residual pass fills w and rrRef, init_targets turns them into targets
    // and thresholds, and target_sum and the test below read those.
    st->r0sq = st->r2 = residual_pass(e_, views_);
    init_targets(e_, views_, tol_);
    st->target_sum = target_sum(e_);
    // The scope operator reaches the free function, which the member of the same name hides.
    if (::targets_met(e_)) {
      // Already solved: three plain passes and done.
      for (int k = 0; k < 3; ++k) sweep_once(e_, views_, true);
      st->total_sweeps = 3;
      st->r2 = residual_pass(e_, views_);
      st->converged = true;
      st->visits = 1;
    }
    return 1;
  }
  void enter_level(int L) override { make_views(e_, L, views_); }
  // The result is 0 for E = 0 and 30 for E = 1 or more.
  int coarsest_sweeps(int, int E) override { return std::min(kCoarsestSweeps, kCoarsestSweeps * E); }
  SMgSweepResult sweep_fine(int max_sweeps, int task) override {
    return ::sweep_fine(e_, views_, max_sweeps, task);
  }
  SMgSweepResult sweep_coarse(int, int max_sweeps, int task, int level_kind, int last) override {
    return ::sweep_coarse(e_, views_, max_sweeps, task, level_kind, last);
  }
  void prolongate(int L) override { ::prolongate(e_, views_, L); }
  bool restrict_to(int L) override { return ::restrict_to(e_, views_, L); }
  bool targets_met() override { return ::targets_met(e_); }
  void lower_thresholds() override { ::lower_thresholds(e_); }

 private:
  SEngine& e_;
  SView* views_;
  const double* const* tol_;
};

// Log texts and numeric rules for the shared cycle; run_engine chooses this set unless the solid
// is solved alone. The third text is null here, while the solid set has a warning in its place.
constexpr SMgCycleRules kCoupledRules{"MGT_sweep inner it set to %2d\n",
                                      "REPEAT MGT_sweep\n",
                                      nullptr,
                                      "rrRefT_sweep=%18.8e success=%2d last=%2d task=%2d\n\n",
                                      "Tstep=%2d, MGT_sweep_it_through=%8d \n",
                                      4.0,
                                      16.0,
                                      false};
constexpr SMgCycleRules kSolidRules{"MG_engine_MI inner it set to %2d\n",
                                    "REPEAT MG_engine\n",
                                    "\nWarning 2001\n",
                                    "rrRef_mg_engine=%18.8e success=%2d last=%2d task=%2d\n\n",
                                    "Tstep=%2d, MG_engine_MI_it_through=%8d \n",
                                    1.0,
                                    1.0,
                                    true};

int run_engine(int8_t first, int8_t media, int8_t finest, double* const* x, const double* const* b,
               const double* const* tol, double* res0, double* res) {
  uint32_t total = 0;
  for (int m = first; m < media; ++m) total += mgt_media[m].n;
  // Returns before an engine exists when the media have no unknowns at all; res0 and res are not
  // written then.
  if (total == 0) return MG_SOLVE_NOTHING_OR_STOPPED;
  if (start_engine(first, media, finest, x, b) != 1) return release_engine(), MG_SOLVE_OUT_OF_MEMORY;
  SEngine& e = *g_engine;
  SView views[MGT_MEDIA_MAX] = {};
  // The finest views must stand before the cycle begins, because its first step already forms
  // residuals and sums them by subdomain.
  make_views(e, finest, views);
  CCoupledSteps steps(e, views, tol);
  const SMgCycleRules& rules = e.solid_only ? kSolidRules : kCoupledRules;
  SMgCycleState st;
  const int rc = mg_run_cycle(steps, rules, e.lowest, finest, &st);
  // The engine can go before the finish: the solution is in the caller's x, and the cycle's
  // figures are in st.
  release_engine();
  // On any other code the finishing step is left out, so res0 and res are not written here.
  if (rc != 1) return rc;
  return mg_finish_cycle(rules, st, res0, res);
}

}  // namespace

// x, b and tol are indexed by medium, and x is both the starting guess and the result. With the
// release command the other arguments are not read.
int MGT_sweep(int8_t media, int8_t command, int8_t finest, double* const* x, const double* const* b,
              const double* const* tol, double* res0, double* res) {
  if (command == MG_RELEASE) {
    release_engine();
    return 1;
  }
  return run_engine(0, media, finest, x, b, tol, res0, res);
}

int MG_engine_MI(const SMgtMedium& solid, const SMgtCouplings* ss, int8_t finest, int8_t command, double* x,
                 const double* b, const double* tol, double* res0, double* res) {
  if (command == MG_RELEASE) {
    release_engine();
    return 1;
  }
  // The solid takes the engine's solid slot and its solid-solid couplings
  // the slot of the pair with itself, for this call.
  const SMgtMedium saved = mgt_media[kMedSolid];
  // Only the records are copied, not the arrays they point to, so the owners of those arrays stay
  // the same.
  SMgtCouplings saved_ss[MG_LEVELS];
  std::copy(mgt_couplings[kMedSolid][kMedSolid], mgt_couplings[kMedSolid][kMedSolid] + MG_LEVELS, saved_ss);
  mgt_media[kMedSolid] = solid;
  // Without solid-solid couplings the slots are emptied, so that those of the coupled solve cannot
  // leak into this one.
  if (ss != nullptr) std::copy(ss, ss + MG_LEVELS, mgt_couplings[kMedSolid][kMedSolid]);
  else std::fill(mgt_couplings[kMedSolid][kMedSolid], mgt_couplings[kMedSolid][kMedSolid] + MG_LEVELS, SMgtCouplings{});
  // Slot 0 stays null because the engine starts at medium 1 and does not read the fluid's entry.
  double* xs[2] = {nullptr, x};
  const double* bs[2] = {nullptr, b};
  const double* tols[2] = {nullptr, tol};
  const int n = run_engine(kMedSolid, kMedSolid + 1, finest, xs, bs, tols, res0, res);
  release_engine();
  // Both tables are restored whatever the result was; the coupled solve would otherwise work on
  // this call's solid.
  mgt_media[kMedSolid] = saved;
  std::copy(saved_ss, saved_ss + MG_LEVELS, mgt_couplings[kMedSolid][kMedSolid]);
  return n;
}

/* ------------------------- coarse couplings ------------------------- */

namespace {

constexpr int kLineMergeCoarse = 180, kLineMergeTargets = 208, kLineMergeAdd = 210;
constexpr int kLineCoeffs = 660;

// Frees what was already made, so a failed level leaves no half-built tables behind.
int merge_failure(int line, SMgtCouplings* coarse) {
  free_coupling_level(coarse);
  return alloc_failure(line);
}

// The members of every unknown of level L-1 of one side: iRFs[L] from
// start[J] to start[J + 1], or J itself when the side has no level below.
struct SMembers {
  // A null list marks a side without a level below, where each unknown is its own single member.
  const int32_t* list = nullptr;
  std::vector<uint32_t> start;
  template <class Fn>
  void each(uint32_t J, Fn fn) const {
    if (list == nullptr) return fn(static_cast<int32_t>(J));
    for (uint32_t k = start[J]; k < start[J + 1]; ++k) fn(list[k]);
  }
};

SMembers members_of(const SCouplingSide& s, int L) {
  SMembers m;
  if (!s.has_below) return m;
  m.list = s.set->iRFs[L];
  m.start.assign(s.n_coarse + 1, 0);
  // Prefix sums over the member counts, giving direct access to the members of any J; the merge
  // walks them twice.
  for (uint32_t J = 0; J < s.n_coarse; ++J) m.start[J + 1] = m.start[J] + s.set->kRF[L][J];
  return m;
}

// The place each coupling of a list would have with the list laid out in
// storage order. The add map of the finest level is kept by these places:
// the fluid's list follows colF, which is rebuilt after the structure is
// made, so a place in the list itself would name another cell's coupling.
std::vector<int32_t> storage_places(const std::vector<int32_t>& first, const std::vector<int32_t>& count) {
  // Example: a list in colF order holds two couplings of unknown 2, then one of unknown 0. The
  // starts are 2 for unknown 0 and 0 for unknown 2, so the places become 1, 2, 0.
  int32_t total = 0;
  for (int32_t c : count) total += c;
  std::vector<int32_t> place(static_cast<size_t>(total));
  int32_t at = 0;
  for (size_t i = 0; i < first.size(); ++i)
    for (int32_t k = 0; k < count[i]; ++k) place[static_cast<size_t>(first[i] + k)] = at++;
  return place;
}

template <class T>
bool take(uint32_t n, T** p, int32_t tag) {
  // Requests at least one element, so an empty table is still told apart from a failed allocation.
  return m_alloc_array_width(std::max(n, 1u), reinterpret_cast<void**>(p), sizeof(T), tag, __LINE__) != 0;
}

}  // namespace

void free_coupling_level(SMgtCouplings* c) {
  m_free(&c->flags), m_free(&c->counts), m_free(&c->targets), m_free(&c->coeffs), m_free(&c->add_to);
  // counts8 is only forgotten, not freed, as it is borrowed from the finest lists. The other
  // arrays are freed, so this must not be called on a finest entry.
  c->counts8 = nullptr;
  c->total = 0;
}

// Builds the structure of level L - 1 from the list of level L: flags, counts and sorted targets,
// plus add_to, which names the coarse coupling that each fine one is added to. Coefficients come
// later from MG_restrict_couplings.
int MG_merge_couplings(const SMgtCouplings& fine, bool finest, int8_t fine_order, const SCouplingSide& source,
                       const SCouplingSide& target, int L, SMgtCouplings* coarse) {
  free_coupling_level(coarse);
  std::vector<int32_t> first, count;
  coupling_offsets(fine, finest, fine_order, source.n_fine, &first, &count);
  int32_t fine_total = 0;
  for (int32_t c : count) fine_total += c;
  if (!take(source.n_coarse, &coarse->flags, mem__ff_mg_t_sweep_tools__mgpart_m) ||
      !take(static_cast<uint32_t>(fine_total), &coarse->add_to, mem__ff_mg_t_sweep_tools__add_to_m))
    return merge_failure(kLineMergeCoarse, coarse);
  const std::vector<int32_t> place = storage_places(first, count);
  const SMembers members = members_of(source, L);
  // Takes a target of level L to its coarse unknown; null means that the target medium stays on
  // its level. For a target with a level below, jFR[L] must still exist when this runs.
  const int32_t* map = target.has_below ? target.set->jFR[L] : nullptr;
  // Markers over the target level; only the touched ones are cleared.
  std::vector<int32_t> rank(target.n_coarse + 1, -1);
  std::vector<int32_t> touched, counts, targets;
  for (uint32_t J = 0; J < source.n_coarse; ++J) {
    touched.clear();
    // The first walk only collects the distinct coarse targets; a rank of -1 means not seen yet
    // for this J.
    members.each(J, [&](int32_t i) {
      for (int32_t c = first[i]; c < first[i] + count[i]; ++c) {
        const int32_t t = map != nullptr ? map[fine.targets[c]] : fine.targets[c];
        if (rank[t] < 0) rank[t] = 0, touched.push_back(t);
      }
    });
    // A coarse unknown without couplings adds nothing to the counts, which hold entries for
    // flagged unknowns only.
    if (touched.empty()) continue;
    coarse->flags[J] = 1;
    std::sort(touched.begin(), touched.end());
    const int32_t before = static_cast<int32_t>(targets.size());
    // The rank now becomes the position in the sorted row. If the members of J point to coarse
    // targets 7, 5 and 7, the row is 5, 7 and the three fine couplings go to before + 1, before +
    // 0 and before + 1.
    for (size_t k = 0; k < touched.size(); ++k) rank[touched[k]] = static_cast<int32_t>(k);
    members.each(J, [&](int32_t i) {
      for (int32_t c = first[i]; c < first[i] + count[i]; ++c) {
        const int32_t t = map != nullptr ? map[fine.targets[c]] : fine.targets[c];
        coarse->add_to[place[c]] = before + rank[t];
      }
    });
    targets.insert(targets.end(), touched.begin(), touched.end());
    counts.push_back(static_cast<int32_t>(touched.size()));
    // Resetting just the touched ranks keeps the cost tied to the couplings and not to the size of
    // the target level.
    for (int32_t t : touched) rank[t] = -1;
  }
  coarse->total = static_cast<int32_t>(targets.size());
  if (!take(static_cast<uint32_t>(counts.size()), &coarse->counts, mem__ff_mg_t_sweep_tools__mgk_m) ||
      !take(static_cast<uint32_t>(targets.size()), &coarse->targets, mem__ff_mg_t_sweep_tools__mgi_m))
    return merge_failure(counts.empty() ? kLineMergeTargets : kLineMergeAdd, coarse);
  std::copy(counts.begin(), counts.end(), coarse->counts);
  std::copy(targets.begin(), targets.end(), coarse->targets);
  return 1;
}

// Sums the fine coefficients into the coarse ones along add_to. The structure must come from
// MG_merge_couplings on the same fine list; `place` translates a position in that list to its
// storage-order place, and null means that the two agree.
int MG_restrict_couplings(const SMgtCouplings& fine, SMgtCouplings* coarse, const int32_t* place) {
  // The old coefficients are dropped first, so the call can be repeated with new fine values on
  // the same structure.
  m_free(&coarse->coeffs);
  if (!take(static_cast<uint32_t>(coarse->total), &coarse->coeffs, mem__ff_mg_t_sweep_tools__mga_m))
    return alloc_failure(kLineCoeffs), -1;
  std::fill(coarse->coeffs, coarse->coeffs + coarse->total, 0.0);
  for (int32_t c = 0; c < fine.total; ++c)
    coarse->coeffs[coarse->add_to[place != nullptr ? place[c] : c]] += fine.coeffs[c];
  return 1;
}

namespace {

// It bounds the levels that the release loops visit; -1 means that nothing is built and the loops
// do nothing.
int8_t g_couplings_finest = -1;  // finest level of the coarse tables built

// With finest level 4 and lowest level 2, L = 3 gives the sizes of levels 3 and 2. L = 2 has no
// level below, so both sizes are that of level 2 and the merge keeps those unknowns as they are.
SCouplingSide side_of(int m, int L, int8_t finest) {
  const SMgtMedium& md = mgt_media[m];
  SCouplingSide s{md.set, md.set != nullptr && L > md.low, 0, 0};
  const int8_t Lm = md.set == nullptr ? finest : static_cast<int8_t>(std::max<int>(L, md.low));
  s.n_fine = Lm == finest ? md.n : md.set->nmult[Lm];
  s.n_coarse = s.has_below ? md.set->nmult[L - 1] : s.n_fine;
  return s;
}

int8_t lowest_of_media(int8_t media, int8_t finest) {
  int8_t low = finest;
  for (int m = 0; m < media; ++m)
    if (mgt_media[m].set != nullptr) low = std::min(low, mgt_media[m].low);
  return low;
}

// Every ordered pair of media, a medium with itself included (the
// couplings between solid regions).
template <class Fn>
void for_each_pair(int8_t media, Fn fn) {
  for (int m = 0; m < media; ++m)
    for (int o = 0; o < media; ++o) fn(m, o);
}

// The finest list of medium m to medium o read in its present order
// (colF for the fluid), each coupling with its storage-order place.
std::vector<int32_t> finest_places(int m, int o, int8_t finest) {
  // Worked out anew for each coefficient pass, since colF may have been rebuilt after the
  // structure was made.
  std::vector<int32_t> first, count;
  const int8_t order = m != kMedSolid && colF != nullptr ? 0 : 1;
  coupling_offsets(mgt_couplings[m][o][finest], true, order, mgt_media[m].n, &first, &count);
  return storage_places(first, count);
}

void release_coarse_couplings() {
  for (int m = 0; m < MGT_MEDIA_MAX; ++m)
    for (int o = 0; o < MGT_MEDIA_MAX; ++o)
      for (int l = 0; l < g_couplings_finest; ++l) free_coupling_level(&mgt_couplings[m][o][l]);
  g_couplings_finest = -1;
}

}  // namespace

// Returns the lowest level reached, or -1 after a failure, with all coarse tables released. The
// finest lists and the jFR maps of the media must be in place.
int8_t MGT_make_levels_m(int8_t media, int8_t command, int8_t finest) {
  if (command == MG_RELEASE) {
    release_coarse_couplings();
    return 1;
  }
  release_coarse_couplings();
  // Set before the building starts, so that a release after a failure reaches the levels already
  // made.
  g_couplings_finest = finest;
  const int8_t low = lowest_of_media(media, finest);
  // Runs downwards because the list of level L - 1 is merged from that of level L.
  for (int L = finest; L > low; --L) {
    int rc = 1;
    for_each_pair(media, [&](int m, int o) {
      // The pair loop cannot be left early, so the remaining pairs are passed over once rc is
      // negative.
      if (rc < 0) return;
      const int8_t order = L == finest && m != kMedSolid && colF != nullptr ? 0 : 1;
      rc = MG_merge_couplings(mgt_couplings[m][o][L], L == finest, order, side_of(m, L, finest),
                              side_of(o, L, finest), L, &mgt_couplings[m][o][L - 1]);
    });
    if (rc < 0) {
      release_coarse_couplings();
      return -1;
    }
  }
  return low;
}

// Needs the structure from MGT_make_levels_m for the same media and finest level, and current
// coefficients in the finest lists. The release command frees the coefficients only, so the
// structure can be filled again.
int MGT_make_level_matrices_m(int8_t media, int8_t command, int8_t finest) {
  if (command == MG_RELEASE) {
    for (int m = 0; m < MGT_MEDIA_MAX; ++m)
      for (int o = 0; o < MGT_MEDIA_MAX; ++o)
        for (int l = 0; l < std::max<int>(g_couplings_finest, 0); ++l) m_free(&mgt_couplings[m][o][l].coeffs);
    return 1;
  }
  const int8_t low = lowest_of_media(media, finest);
  for (int L = finest; L > low; --L) {
    int rc = 1;
    for_each_pair(media, [&](int m, int o) {
      if (rc < 0) return;
      std::vector<int32_t> place;
      // Only the finest lists can follow colF; the coarse ones were written in storage order and
      // need no translation.
      if (L == finest) place = finest_places(m, o, finest);
      rc = MG_restrict_couplings(mgt_couplings[m][o][L], &mgt_couplings[m][o][L - 1], place.data());
    });
    // The levels already filled keep their coefficients, so after -1 the set is incomplete and
    // must not be used for a solve.
    if (rc < 0) return -1;
  }
  return 1;
}
