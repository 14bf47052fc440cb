#include "solver/core/flow/c_dvgr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <new>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_face_window.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

double** GrCells = nullptr;
CRowArray Gr_rows;
int32_t** jc = nullptr;
double** c = nullptr;
uint16_t* kcc = nullptr;
CRowArray jc_rows, c_rows;
uint64_t* fa_done = nullptr;
int32_t GrStencilLimited = 0;
CPagedArray dV_Gr[3] = {};
CPagedArray W2r_dV[3] = {};
int64_t GrStencilPoints = 0;

namespace {

// Share of the coefficient sum that the face's own two cells must carry
// before the n-point coefficients are blended with the two-point ones.
constexpr double kDominance = 0.6;
constexpr double kTwoPointShare = 0.4;

// A dense per-cell accumulator with its markers and the list of marked cells.
struct SAccumulator {
  CPagedArray v{};
  uint8_t* mark = nullptr;
  int32_t* list = nullptr;
  int32_t n = 0;

  int Alloc(int32_t cells, int32_t tag_v, int32_t tag_mark, int32_t tag_list) {
    const auto count = static_cast<uint32_t>(cells);
    mark = static_cast<uint8_t*>(scratch_take(count, tag_mark));
    list = static_cast<int32_t*>(scratch_take(uint64_t{count} * sizeof(int32_t), tag_list));
    return v.Alloc(count, tag_v) != 0 && (count == 0 || (mark != nullptr && list != nullptr));
  }
  void Free() {
    free_array2d(&v);
    scratch_give(&mark);
    scratch_give(&list);
  }
  // The value's place is found before the mark is stored: a byte store
  // may alias anything, and would make the array be looked up again.
  void add(int32_t j, double a) {
    double& slot = v[static_cast<uint32_t>(j)];
    if (mark[j] == 0) list[n++] = j, mark[j] = 1;
    slot += a;
  }
  double& at(int32_t j) const { return v[static_cast<uint32_t>(j)]; }
  void load(int32_t row) {
    const int32_t* cols = jc[row];
    const double* values = c[row];
    const int count = kcc[row];
    for (int e = 0; e < count; ++e) add(cols[e], values[e]);
  }
  // Moves sign x every listed value into `to` and clears this one.
  void move_into(SAccumulator* to, double sign) {
    for (int32_t k = 0; k < n; ++k) to->add(list[k], sign * at(list[k]));
    clear();
  }
  void clear() {
    for (int32_t k = 0; k < n; ++k) mark[list[k]] = 0, at(list[k]) = 0.0;
    n = 0;
  }
  void store(int32_t row, const uint16_t* capacity) {
    store_DvGr_row(n, v, mark, list, row, capacity[row], kcc, c, jc);
    n = 0;
  }
};

// SAccumulator's sums for one thread of the threaded assembly, in the same
// order to the same bits: the cells and values in the order the cells are
// reached, found through a dense place per cell (position + 1, 0 when
// absent; all 0 between rows). 4 bytes a cell, where the dense values,
// marks and list take 13, and the place may be one the thread already
// holds for its other rows between their uses.
class CCompactAccumulator {
 public:
  void Bind(int32_t* place) { place_ = place; }
  void add(int32_t j, double a) {
    int32_t& p = place_[j];
    if (p == 0) {
      cols_.push_back(j), values_.push_back(0.0);
      p = static_cast<int32_t>(cols_.size());
    }
    values_[static_cast<size_t>(p - 1)] += a;
  }
  double at(int32_t j) const {
    const int32_t p = place_[j];
    return p == 0 ? 0.0 : values_[static_cast<size_t>(p - 1)];
  }
  void load(int32_t row) {
    const int32_t* cols = jc[row];
    const double* values = c[row];
    const int count = kcc[row];
    for (int e = 0; e < count; ++e) add(cols[e], values[e]);
  }
  void move_into(CCompactAccumulator* to, double sign) {
    for (size_t k = 0; k < cols_.size(); ++k) to->add(cols_[k], sign * values_[k]);
    clear();
  }
  void clear() {
    for (const int32_t j : cols_) place_[j] = 0;
    cols_.clear(), values_.clear();
  }
  // store_DvGr_row's row: the row's own cell first, then the others in the
  // order reached while the capacity lasts.
  void store(int32_t row, const uint16_t* capacity) {
    const uint16_t room = capacity[row];
    if (room != 0) {
      int32_t* const cols = jc[row];
      double* const coefs = c[row];
      cols[0] = row;
      coefs[0] = at(row);
      int used = 1;
      for (size_t k = 0; k < cols_.size(); ++k) {
        const int32_t v = cols_[k];
        if (v != row && used < room) cols[used] = v, coefs[used++] = values_[k];
      }
      kcc[row] = static_cast<uint16_t>(used);
    }
    clear();
  }

 private:
  int32_t* place_ = nullptr;
  std::vector<int32_t> cols_;
  std::vector<double> values_;
};

// A row of the wide structure (jc, c, kcc) summed into in place: the
// neighbour's row of a face, which takes the face's terms between the
// visits of its own cell. The places of its columns are marked in `place`
// (position + 1 per cell, 0 when absent; all 0 between rows), so that a
// column is found without reading the whole row into an accumulator and
// writing it back. The sums and the order of the columns are those of an
// accumulator loaded from the row: a kept value restarts from 0.0 as a
// loaded one did, new columns follow in the order they are reached, and
// none is added past the row's capacity. The one-thread assembly keeps
// the row of the cell whose turn it is open so for the whole turn; its
// values, summed in place from the start, need no restart (`restart`
// false).
class SRowInPlace {
 public:
  SRowInPlace(int32_t row, uint16_t capacity, int32_t* place, bool restart = true)
      : row_(row), capacity_(capacity), place_(place) {
    if (capacity_ == 0) return;
    cols_ = jc[row], coefs_ = c[row];
    used_ = kcc[row];
    if (used_ == 0) cols_[0] = row, coefs_[0] = 0.0, used_ = 1;
    if (restart)
      for (int e = 0; e < used_; ++e) coefs_[e] = 0.0 + coefs_[e];
    for (int e = 0; e < used_; ++e) place_[cols_[e]] = e + 1;
  }
  SRowInPlace(const SRowInPlace&) = delete;
  SRowInPlace& operator=(const SRowInPlace&) = delete;
  ~SRowInPlace() {
    if (capacity_ == 0) return;
    if (negated_) {
      for (int e = 0; e < used_; ++e) place_[cols_[e]] = 0, coefs_[e] = -coefs_[e];
    } else {
      for (int e = 0; e < used_; ++e) place_[cols_[e]] = 0;
    }
    kcc[row_] = static_cast<uint16_t>(used_);
  }
  void add(int32_t j, double a) {
    if (capacity_ == 0) return;
    int32_t p = place_[j];
    if (p == 0) {
      if (used_ >= capacity_) return;
      p = ++used_;
      place_[j] = p, cols_[p - 1] = j, coefs_[p - 1] = 0.0;
    }
    coefs_[p - 1] += a;
  }
  // A batch of distinct columns (col, v, n), negated or not.
  template <class Batch>
  void add_batch(const Batch& batch, bool negate) {
    if (capacity_ == 0) return;
    if (negate) add_each(batch, [](double a) { return -a; });
    else add_each(batch, [](double a) { return a; });
  }
  // The row's values are negated as it closes, in the pass that clears
  // its places; nothing may be added after.
  void negate_when_closed() { negated_ = true; }

 private:
  // add for every entry of the batch, sign(v) the value added: the row's
  // length in a local, which the column stores could otherwise alias.
  template <class Batch, class Sign>
  void add_each(const Batch& batch, Sign sign) {
    int used = used_;
    for (int32_t k = 0; k < batch.n; ++k) {
      const int32_t j = batch.col[k];
      int32_t p = place_[j];
      if (p == 0) {
        if (used >= capacity_) continue;
        p = ++used;
        place_[j] = p, cols_[p - 1] = j, coefs_[p - 1] = 0.0;
      }
      coefs_[p - 1] += sign(batch.v[k]);
    }
    used_ = used;
  }

  int32_t row_;
  int capacity_;
  int32_t* place_;
  int32_t* cols_ = nullptr;
  double* coefs_ = nullptr;
  int used_ = 0;
  bool negated_ = false;
};

// The work data of one assembly.
struct SWork {
  CPagedArray MatBf{}, d_MatB{};
  SAccumulator cl, cl_f;
  int32_t* place = nullptr;      // SRowInPlace's column places, or the batches' (SPlacedColumns)
  int32_t* own_place = nullptr;  // the own row's places, when the rows are summed in place
  uint16_t* kc = nullptr;        // the kept capacities
  bool in_place = false;  // the rows summed in place: no accumulators
  double g = 0.0;
  // Blending statistics: smallest alpha and its face, the five classes
  // (alpha < 0.2 first) and the faces left uncorrected.
  double alpha_min = 1.0;
  int32_t alpha_face = 0;
  int32_t classes[5] = {0, 0, 0, 0, 0};
  int32_t uncorrected = 0;

  // Every face's two-point coefficient is stored where the assembly meets
  // the face, before build_MatB reads it: MatBf is taken unzeroed.
  int Alloc() {
    const auto cells = static_cast<uint32_t>(nFCV);
    return MatBf.AllocUnzeroed(static_cast<uint32_t>(Fa_fluid.count), mem__c_dvgr__MatBf) != 0 &&
           d_MatB.Alloc(cells, mem__c_dvgr__d_MatB) != 0 &&
           (in_place || cl.Alloc(nFCV, mem__c_dvgr__cl, mem__c_dvgr__fcl, mem__c_dvgr__jcl) != 0) &&
           TakePlaces(cells) &&
           (in_place || cl_f.Alloc(nFCV, mem__c_dvgr__cl_f, mem__c_dvgr__fcl_f, mem__c_dvgr__jcl_f) != 0) &&
           (!in_place || TakeOwnPlaces(cells));
  }
  bool TakeOwnPlaces(uint32_t cells) {
    own_place = static_cast<int32_t*>(scratch_take(uint64_t{cells} * sizeof(int32_t), mem__c_dvgr__jcl_nb));
    return cells == 0 || own_place != nullptr;
  }
  bool TakePlaces(uint32_t cells) {
    place = static_cast<int32_t*>(scratch_take(uint64_t{cells} * sizeof(int32_t), mem__c_dvgr__jcl_nb));
    return cells == 0 || place != nullptr;
  }
  void FreeAccumulators() {
    cl.Free(), cl_f.Free();
    scratch_give(&place);
    scratch_give(&own_place);
    kc = nullptr;
  }
  void Free() {
    FreeAccumulators();
    free_array2d(&MatBf);
    free_array2d(&d_MatB);
  }
};

double brick_volume(const CV* cv) { return cv->brick->get_volume(); }

// Per fluid cell and axis, the part of tau by which its momentum answers a
// pressure gradient beyond what the step already takes in
// (porous_step_shares); empty, 1 everywhere, in a run without porous
// media. The increment then asks of a porous cell only the flow its
// resistance lets through across its strongly resisting directions: with
// tau alone it asked for many times that, and the pressure across such a
// medium rose by a small part of its due each step.
std::vector<double> step_shares;

double step_share(int32_t i, int axis) {
  return step_shares.empty() ? 1.0 : step_shares[3 * static_cast<size_t>(i) + static_cast<size_t>(axis)];
}

// The openings' own updates answer a cell's increment with tau itself: a
// cell with an opening keeps its whole step, so that its face and its
// momentum answer alike.
bool touches_opening(const CV* cv) {
  for (int k = 0; k < cv->n_fw; ++k)
    if (Face_fo.fid_map != nullptr && Face_fo.fid_map[cv->fw[k]->fid] >= 0) return true;
  return false;
}

// One thread: a porous medium's resistance may come from a formula.
// false when memory runs short.
bool find_step_shares() {
  step_shares.clear();
  if (PorousRun == 0) return true;
  try {
    step_shares.assign(3 * static_cast<size_t>(std::max(nFCV, 0)), 1.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t i = 0; i < nFCV; ++i)
    if (!touches_opening(pFCV[i])) porous_step_shares(pFCV[i], tau[i], &step_shares[3 * static_cast<size_t>(i)]);
  return true;
}

// Gr rows of cell i along axis a become tau_i s_ia / (V_i dt) times
// themselves, s_ia its step share.
void scale_gradient_rows() {
  parallel_items(nFCV, [](int64_t i) {
    const double s = tau[i] / (brick_volume(pFCV[i]) * TimeStep);
    for (int a = 0; a < 3; ++a) {
      const double sa = s * step_share(static_cast<int32_t>(i), a);
      double* const row = Gr[a][i];
      for (int e = 0; e < kGr[a][i]; ++e) row[e] *= sa;
    }
  });
}

// visit(j) for every cell j reached by row i of jGr and then by the rows
// of its cells, over the three axes, repeats included.
template <class Visit>
inline void for_each_reached_cell(int32_t i, Visit&& visit) {
  for (int a = 0; a < 3; ++a) {
    const CGradientColumnRows& rows = jGr[a];
    const auto* const lengths = kGr[a];
    const int32_t* const row = rows[i];
    const int length = lengths[i];
    for (int e = 0; e < length; ++e) {
      const int32_t k = row[e];
      const int32_t* const cols = rows[k];
      const int count = lengths[k];
      for (int q = 0; q < count; ++q) visit(cols[q]);
    }
  }
}

// The number of distinct cells reached by row i of jGr and then by the
// rows of its cells, over the three axes: the wide row's capacity. The
// marks are left all 0 again.
uint16_t wide_row_capacity(int32_t i, uint8_t* mark, int32_t* list) {
  int32_t n = 0;
  for_each_reached_cell(i, [&](int32_t j) {
    if (mark[j] == 0) mark[j] = 1, list[n++] = j;
  });
  for (int32_t t = 0; t < n; ++t) mark[list[t]] = 0;
  return static_cast<uint16_t>(std::min<int32_t>(n, 65535));
}

// wide_row_capacity of every cell on one thread, the cells a row reaches
// marked in `stamp` with the row's number + 1, so that no mark is cleared
// between rows; `stamp` (one a cell) is all 0 again on return.
void stamped_row_capacities(int32_t* stamp, uint16_t* kc) {
  for (int32_t i = 0; i < nFCV; ++i) {
    const int32_t own = i + 1;
    int32_t n = 0;
    for_each_reached_cell(i, [&](int32_t j) {
      int32_t& mark = stamp[j];
      if (mark != own) mark = own, ++n;
    });
    kc[i] = static_cast<uint16_t>(std::min<int32_t>(n, 65535));
  }
  std::fill(stamp, stamp + std::max(nFCV, 0), 0);
}

// Hands each thread that runs items of one loop a slot of its own: a loop
// on `threads` threads runs on at most that many.
class CThreadSlots {
 public:
  CThreadSlots() : loop_(next_loop_.fetch_add(1, std::memory_order_relaxed) + 1) {}
  int Slot() {
    thread_local uint64_t loop = 0;
    thread_local int slot = 0;
    if (loop != loop_) loop = loop_, slot = taken_.fetch_add(1, std::memory_order_relaxed);
    return slot;
  }

 private:
  static inline std::atomic<uint64_t> next_loop_{0};
  uint64_t loop_;
  std::atomic<int> taken_{0};
};

// Every cell's wide row capacity. Only the accumulator's marks and list
// take part: its values stay 0. With enough cells on several threads each
// thread takes marks and a list of its own; when memory for them runs
// short, the calling thread counts alone.
void wide_row_capacities(SAccumulator* scratch, uint16_t* kc) {
  const int threads = nFCV >= kThreadedItemsMin ? solver_threads() : 1;
  std::vector<SAccumulator> own(static_cast<size_t>(std::max(threads - 1, 0)));
  const auto free_own = [&own] {
    for (SAccumulator& a : own) scratch_give(&a.mark), scratch_give(&a.list);
  };
  const auto cells = static_cast<uint64_t>(nFCV);
  bool have_own = threads > 1;
  for (SAccumulator& a : own) {
    a.mark = static_cast<uint8_t*>(scratch_take(cells, mem__c_dvgr__fcl));
    a.list = static_cast<int32_t*>(scratch_take(cells * sizeof(int32_t), mem__c_dvgr__jcl));
    have_own = have_own && a.mark != nullptr && a.list != nullptr;
  }
  if (!have_own) {
    free_own();
    for (int32_t i = 0; i < nFCV; ++i) kc[i] = wide_row_capacity(i, scratch->mark, scratch->list);
    return;
  }
  CThreadSlots slots;
  parallel_loop(nFCV, threads, 32, [scratch, &own, &slots, kc](int64_t i) {
    const int slot = slots.Slot();
    SAccumulator* a = slot == 0 ? scratch : &own[static_cast<size_t>(slot - 1)];
    kc[i] = wide_row_capacity(static_cast<int32_t>(i), a->mark, a->list);
  });
  free_own();
}

// The wide rows' capacities follow from the gradient structure alone, so
// they are counted once per mesh and kept with it from step to step (two
// bytes a cell) on any number of threads.
struct SKeptCapacities {
  uint16_t* kc = nullptr;
  uint64_t epoch = 0;  // MeshEpoch they were counted for
};
SKeptCapacities kept_capacities;

void give_kept_capacities() {
  scratch_give(&kept_capacities.kc);
  kept_capacities = {};
}

// The kept capacities of the current mesh, or null when there are none.
uint16_t* current_kept_capacities() {
  SKeptCapacities& k = kept_capacities;
  if (k.kc != nullptr && k.epoch != MeshEpoch) give_kept_capacities();
  return k.kc;
}

void count_row_capacities(SWork* wk, uint16_t* kc) {
  if (wk->in_place) stamped_row_capacities(wk->place, kc);
  else wide_row_capacities(&wk->cl, kc);
}

// The capacities the assembly reads: the kept ones, counted once per mesh.
bool find_row_capacities(SWork* wk) {
  if (current_kept_capacities() != nullptr) return wk->kc = kept_capacities.kc, true;
  const auto cells = static_cast<uint64_t>(std::max(nFCV, 0));
  uint16_t* kc = static_cast<uint16_t*>(scratch_take_unzeroed(cells * sizeof(uint16_t), mem__c_dvgr__kc));
  if (kc == nullptr && cells > 0) return false;
  count_row_capacities(wk, kc);
  kept_capacities = {kc, MeshEpoch};
  wk->kc = kc;
  return true;
}

int alloc_wide_rows(const uint16_t* kc) {
  c_rows.Free();
  jc_rows.Free();
  scratch_give(&c);
  scratch_give(&jc);
  scratch_give(&kcc);
  // The tables come from the step's scratch store, like the rows. Only
  // the lengths start from zero: the row store nulls the row tables, and
  // a row's entries are written as its length grows over them (stored or
  // summed into in place), and every reader stops at the length.
  const auto cells = static_cast<uint64_t>(std::max(nFCV, 0));
  c = static_cast<double**>(scratch_take_unzeroed(cells * sizeof(double*), mem__c_dvgr__c));
  jc = static_cast<int32_t**>(scratch_take_unzeroed(cells * sizeof(int32_t*), mem__c_dvgr__jc));
  kcc = static_cast<uint16_t*>(scratch_take(cells * sizeof(uint16_t), mem__c_dvgr__kcc));
  const bool made = (cells == 0 || (c != nullptr && jc != nullptr && kcc != nullptr)) &&
                    c_rows.AllocDoublesUnfilled(kc, nFCV, c, 0) && jc_rows.AllocUnfilled(kc, nFCV, jc, 0);
  // A table left without its rows would point nowhere: all go back.
  if (!made) free_dvgr_matrices();
  return made ? 1 : 0;
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

const CV* opening_cell(const FACE_W* w) { return w->r_cv != nullptr ? w->r_cv : w->l_cv; }

bool is_outlet_pressure_opening(const FACE_W* w) {
  if (fw_WType[w->fid] != 4) return false;
  const int32_t o = Face_fo.fid_map[w->fid];
  return o >= 0 && InletBC[o] == 0;
}

// sum_a |n_a| / h_a of face w in a brick of sizes h.
double normal_over_size(const FACE_W* w, const double h[3]) {
  return std::fabs(w->normal[0]) / h[0] + std::fabs(w->normal[1]) / h[1] + std::fabs(w->normal[2]) / h[2];
}

// The pressure openings without the inlet flag of cell i: their area
// vector S and their diagonal term; false when the cell has none.
bool cell_openings(int32_t i, double g, double S[3], double* Y) {
  const CV* cv = pFCV[i];
  double h[3];
  cv->brick->get_sizes(h);
  bool any = false;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    if (!is_outlet_pressure_opening(w)) continue;
    for (int a = 0; a < 3; ++a) S[a] += w->area * w->normal[a];
    *Y += tau[i] * g * w->area * normal_over_size(w, h);
    any = true;
  }
  return any;
}

// The cell's momentum takes the opening's pressure as a force: a subsonic
// pressure outlet.
bool opening_force_acts(const CV* cv, const FACE_W* w) {
  return is_outlet_pressure_opening(w) && (cv->subdomain->LC == 0 || calc_Mach(cv, nullptr) < 1.0);
}

// An opening whose pressure the increment holds its cell at. A rotating
// region's ring piece also takes code 4 but is no opening: its pressure is
// the exchange between the two regions, which the cells on both sides set.
bool holds_cell_pressure(const CV* cv, const FACE_W* w) { return !w->is_type_d() && opening_force_acts(cv, w); }

// Per cell with pressure outlets, what the increment adds to hold its
// pressure at its openings': the openings' share on the diagonal (before
// the factor g) and the outflow they owe, the share times how far the
// cell's pressure, carried by its own gradient to the face, stands above
// the opening's. The momentum rows see an outlet cell's pressure only
// through the upwind face values of its a-faces, so without it nothing
// held that pressure at its opening's and the cells beside an opening kept
// whatever offset the first steps left them. Taken from the unscaled
// gradient rows, before the step shares scale them.
// Only the cells beside pressure outlets have one, so they are kept with
// their cell numbers, in cell order, and found by bisection.
struct SOutletPin {
  double share = 0.0;
  double outflow = 0.0;
};
struct SCellPin {
  int32_t cell;
  SOutletPin pin;
};
std::vector<SCellPin> outlet_pins;

SOutletPin outlet_pin(int32_t i) {
  const auto at = std::lower_bound(outlet_pins.begin(), outlet_pins.end(), i,
                                   [](const SCellPin& p, int32_t cell) { return p.cell < cell; });
  return at != outlet_pins.end() && at->cell == i ? at->pin : SOutletPin{};
}

// The pressure force that calc_Gr_terms gave cell i's momentum: its
// openings' pressures and its gradient rows. False when no opening of the
// cell holds its pressure.
bool cell_pressure_force(int32_t i, double force[3]) {
  const CV* cv = pFCV[i];
  bool holds = false;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    if (!opening_force_acts(cv, w)) continue;
    holds = holds || !w->is_type_d();
    for (int a = 0; a < 3; ++a) force[a] += fw_U[w->fid][0] * w->area * w->normal[a];
  }
  if (!holds) return false;
  for (int a = 0; a < 3; ++a) {
    const double* const row = Gr[a][i];
    const int32_t* const cols = jGr[a][i];
    for (int e = 0; e < kGr[a][i]; ++e) force[a] += row[e] * pFCV[cols[e]]->U[0];
  }
  return true;
}

SOutletPin cell_outlet_pin(int32_t i, const double force[3]) {
  const CV* cv = pFCV[i];
  const double V = brick_volume(cv);
  double h[3], centre[3];
  cv->brick->get_sizes(h);
  cv->brick->get_center(centre);
  SOutletPin pin;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    if (!holds_cell_pressure(cv, w)) continue;
    // The gradient is -force / V; the face lies at crd.
    double extrapolated = 0.0;
    for (int a = 0; a < 3; ++a) extrapolated += force[a] / V * (w->crd[a] - centre[a]);
    const double share = tau[i] * w->area * normal_over_size(w, h);
    pin.share += share;
    pin.outflow += share * (cv->U[0] - fw_U[w->fid][0] - extrapolated);
  }
  return pin;
}

// The fluid cell on side `cv` of an opening face, or -1.
int32_t fluid_cell_of(const CV* cv) {
  if (cv == nullptr || cv->id < 0 || cv->id >= nFCV || pFCV[cv->id] != cv) return -1;
  return cv->id;
}

// The fluid cells beside the openings, ascending and each once, into
// `cells` (room for two an opening).
void list_opening_cells(std::vector<int32_t>* cells) {
  for (int32_t k = 0; k < Face_fo.count; ++k) {
    const FACE_W* w = Face_fo.faces[k];
    for (const CV* cv : {w->l_cv, w->r_cv})
      if (fluid_cell_of(cv) >= 0) cells->push_back(cv->id);
  }
  std::sort(cells->begin(), cells->end());
  cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
}

// A cell with a pin has an opening face of its own, so the openings'
// count bounds the pins, and only the cells beside the openings are
// asked, in cell order. false when memory runs short.
bool find_outlet_pins() {
  outlet_pins.clear();
  if (Face_fo.fid_map == nullptr) return true;
  std::vector<int32_t> cells;
  try {
    const auto openings = static_cast<size_t>(std::max(Face_fo.count, 0));
    outlet_pins.reserve(openings);
    cells.reserve(2 * openings);
  } catch (const std::bad_alloc&) {
    return false;
  }
  list_opening_cells(&cells);
  for (const int32_t i : cells) {
    double force[3] = {0.0, 0.0, 0.0};
    if (cell_pressure_force(i, force)) outlet_pins.push_back({i, cell_outlet_pin(i, force)});
  }
  return true;
}

template <class Acc>
void add_opening_gradient(int32_t i, const double S[3], Acc* scratch, Acc* row_acc) {
  for (int a = 0; a < 3; ++a) {
    const double* const row = Gr[a][i];
    const int32_t* const cols = jGr[a][i];
    for (int e = 0; e < kGr[a][i]; ++e) scratch->add(cols[e], S[a] * row[e]);
  }
  scratch->move_into(row_acc, 1.0);
}

// The face momentum's stencil: the second row, taken from the downwind
// side, with the wall-mirror weights of the two cells when the face asks
// for them. It is the stencil the new state's face momentum is made with,
// so the increment removes the divergence that momentum carries; paired
// with the upwind pressure of the gradient rows it gives each face the
// pressure difference across itself, not across its upwind neighbour's
// face (which lets odd-even modes grow).
int face_stencil_cells(const FACE_A* fa, int axis, int32_t f, double A, double* w, int32_t* cells) {
  int n1 = 0, n2 = 0;
  double mirror[2];
  get_face_stencil(fa->cv0, fa->cv1, axis, A, 0, nCase[f], face_upwind_weight(f), GrStencilLimited,
                   &n1, nullptr, nullptr, &n2, w, cells, mirror);
  if (face_ns == nullptr || face_ns[f] == 0) return n2;
  const int32_t own[2] = {fa->cv0->id, fa->cv1->id};
  for (int s = 0; s < 2; ++s) {
    if (!(mirror[s] > 0.0)) continue;
    for (int k = 0; k < n2; ++k)
      if (cells[k] == own[s]) {
        w[k] += mirror[s];
        break;
      }
  }
  return n2;
}

void count_alpha(SWork* wk, double alpha, int32_t f) {
  if (alpha < wk->alpha_min) wk->alpha_min = alpha, wk->alpha_face = f;
  const int cls = alpha >= 0.8 ? 4 : alpha >= 0.6 ? 3 : alpha >= 0.4 ? 2 : alpha >= 0.2 ? 1 : 0;
  ++wk->classes[cls];
}

// The coefficients one face adds to its two cells' rows: the columns in the
// order they are first reached, each value summed in that order.
//
// A face adds hundreds of terms over a few dozen columns, so the columns of
// a face with room for at most kIndexedColumns are found through a small
// open-addressing table (position + 1 per slot, 0 when empty) instead of a
// search of the list; the list and its order are the same either way.
constexpr int32_t kIndexedColumns = 64;
constexpr uint32_t kColumnSlots = 128;  // a power of two, twice the columns

class SFaceColumns {
 public:
  // Room for `room` columns in col and v.
  SFaceColumns(int32_t room, int32_t* columns, double* values)
      : col(columns), v(values), indexed_(room <= kIndexedColumns) {
    if (indexed_) std::fill(std::begin(slot_), std::end(slot_), uint8_t{0});
  }
  int32_t n = 0;
  int32_t* col;
  double* v;

  // Position of column j, -1 when absent.
  int32_t find(int32_t j) const {
    if (!indexed_) {
      for (int32_t k = 0; k < n; ++k)
        if (col[k] == j) return k;
      return -1;
    }
    for (uint32_t h = first_slot(j);; h = (h + 1) & (kColumnSlots - 1)) {
      if (slot_[h] == 0) return -1;
      if (col[slot_[h] - 1] == j) return slot_[h] - 1;
    }
  }
  // The caller gives room for every column the face can reach.
  void add_scaled(const int32_t* columns, const double* values, int count, double factor) {
    for (int e = 0; e < count; ++e) add(columns[e], values[e] * factor);
  }
  void add(int32_t j, double a) {
    if (!indexed_) {
      int32_t k = find(j);
      if (k < 0) k = n++, col[k] = j, v[k] = 0.0;
      v[k] += a;
      return;
    }
    uint32_t h = first_slot(j);
    while (slot_[h] != 0 && col[slot_[h] - 1] != j) h = (h + 1) & (kColumnSlots - 1);
    if (slot_[h] == 0) slot_[h] = static_cast<uint8_t>(n + 1), col[n] = j, v[n++] = 0.0;
    v[slot_[h] - 1] += a;
  }

 private:
  static uint32_t first_slot(int32_t j) { return (static_cast<uint32_t>(j) * 2654435761u) >> 25; }
  bool indexed_;
  uint8_t slot_[kColumnSlots];
};

// SFaceColumns' list with its columns found through a table over the
// cells (position + 1, all 0 on entry), left set for the caller to read
// and clear; col and v have room for every column the batch can reach.
class SPlacedColumns {
 public:
  SPlacedColumns(int32_t* columns, double* values, int32_t* place) : col(columns), v(values), place_(place) {}

  int32_t n = 0;
  int32_t* col;
  double* v;

  int32_t find(int32_t j) const { return place_[j] - 1; }
  void add(int32_t j, double a) {
    int32_t& p = place_[j];
    if (p == 0) p = n + 1, col[n] = j, v[n++] = 0.0;
    v[p - 1] += a;
  }
  // add(columns[e], values[e] * factor) for every e below count, with the
  // list's length in a local, which the column stores could otherwise
  // alias.
  void add_scaled(const int32_t* columns, const double* values, int count, double factor) {
    int32_t used = n;
    for (int e = 0; e < count; ++e) {
      const int32_t j = columns[e];
      int32_t& p = place_[j];
      if (p == 0) p = used + 1, col[used] = j, v[used++] = 0.0;
      v[p - 1] += values[e] * factor;
    }
    n = used;
  }

 private:
  int32_t* place_;
};

// What blending the face's coefficients gave: alpha, or none when the
// face was left uncorrected.
struct SBlend {
  bool corrected = false;
  double alpha = 1.0;
};

// Blends the n-point coefficients of the face with its two-point
// coefficient c2 when the two cells carry too small a share of them.
template <class Columns>
SBlend blend_with_two_point(Columns* cf, int32_t Q, int32_t S, double c2) {
  double T = 0.0;
  for (int32_t k = 0; k < cf->n; ++k) T += std::fabs(cf->v[k]);
  const int32_t kS = cf->find(S), kQ = cf->find(Q);
  const double cS = kS >= 0 ? cf->v[kS] : 0.0, cQ = kQ >= 0 ? cf->v[kQ] : 0.0;
  const double mS = kDominance * std::fabs(cS) + cS, mQ = kDominance * std::fabs(cQ) - cQ;
  const double d = kDominance * T - std::min(mS, mQ);
  SBlend b;
  if (!(d > 0.0)) return b;
  b.corrected = true;
  b.alpha = kTwoPointShare * c2 / (d + kTwoPointShare * c2);
  for (int32_t k = 0; k < cf->n; ++k) cf->v[k] *= b.alpha;
  cf->add(S, c2 * (1.0 - b.alpha));
  cf->add(Q, -c2 * (1.0 - b.alpha));
  return b;
}

// The faces of the assembly in the order the cells first reach them: the
// faces of cell i are visits start[i] .. start[i + 1] - 1. The lists come
// from the step's scratch store, sized by the fluid a-faces.
struct SFaceVisits {
  CScratchArray<const FACE_A*> face{mem__c_dvgr__jcl_f};
  CScratchArray<int8_t> axis{mem__c_dvgr__jcl_f};
  CScratchArray<int32_t> start{mem__c_dvgr__jcl_f};
  int32_t count = 0;
};

// The face visits and, with the rows summed on the threads, each cell's
// visits from earlier cells (those whose face it shares), in visit order:
// the threaded assembly makes them and the compact matrix's rows use them.
// Both follow from the mesh alone: while the mesh's structures are kept
// (MeshStructuresKept) one set stays from step to step (`kept`), listed for
// the mesh `epoch` names (0: not listed), the earlier visits once
// `earlier_made` says so.
struct SRowFaceLists {
  SFaceVisits visits;
  CScratchArray<int32_t> in_start{mem__c_dvgr__jcl_f};
  CScratchArray<int32_t> in_visit{mem__c_dvgr__jcl_f};
  bool earlier_listed = false;  // this assembly summed its rows from them
  bool kept = false;
  uint64_t epoch = 0;
  bool earlier_made = false;

  void GiveEarlier() { in_start.Give(), in_visit.Give(), earlier_made = false; }
  void GiveVisits() { visits.face.Give(), visits.axis.Give(), visits.start.Give(), epoch = 0; }
};
SRowFaceLists* kept_row_face_lists = nullptr;

// True the first time face f is met since the marks were cleared.
bool first_visit(int32_t f) {
  uint64_t& word = fa_done[f >> 6];
  const uint64_t bit = uint64_t{1} << (f & 63);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

void clear_face_marks() { std::fill(fa_done, fa_done + face_mark_words(Fa_fluid.count), uint64_t{0}); }

// visit(face, axis, face index) for every a-face of cell i that no cell
// before it has met (fa_done), side after side.
template <class Visit>
void for_each_new_face(int32_t i, Visit visit) {
  const CV* cv = pFCV[i];
  for (int side = 0; side < 6; ++side)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const int32_t f = fluid_fa_index(fa);
      if (!first_visit(f)) continue;
      visit(fa, side / 2, f);
    }
}

bool list_face_visits(SFaceVisits* v) {
  // Face indices run up to the count: the lists hold one more.
  const auto faces = static_cast<uint64_t>(std::max(Fa_fluid.count, 0)) + 1;
  // Every cell's start and every visit up to the count are written here;
  // nothing reads past the count.
  if (!v->face.TakeUnzeroed(faces) || !v->axis.TakeUnzeroed(faces) ||
      !v->start.TakeUnzeroed(static_cast<uint64_t>(std::max(nFCV, 0)) + 1))
    return false;
  v->count = 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    v->start[static_cast<size_t>(i)] = v->count;
    for_each_new_face(i, [v](const FACE_A* fa, int axis, int32_t) {
      v->face[static_cast<size_t>(v->count)] = fa;
      v->axis[static_cast<size_t>(v->count)] = static_cast<int8_t>(axis);
      ++v->count;
    });
  }
  v->start[static_cast<size_t>(std::max(nFCV, 0))] = v->count;
  return true;
}

// Columns a face's coefficients may have without a list of their own.
constexpr int32_t kFaceColumns = 48;

// One face of the assembly, made ahead of its use: the face momentum's
// stencil, its flow z, the two-point coefficient c2 and the blended
// coefficients (n = -1 when there are more than kFaceColumns of them: the
// reader then makes them).
struct SDvGrFace {
  int m;
  double w[FACE_STENCIL_MAX];
  int32_t cells[FACE_STENCIL_MAX];
  double z, c2;
  SBlend blend;
  int32_t n;
  int32_t col[kFaceColumns];
  double v[kFaceColumns];
};

// The columns the face's coefficients may reach.
int32_t face_column_bound(const SDvGrFace& face, int axis) {
  int32_t bound = 2;
  for (int k = 0; k < face.m; ++k) bound += kGr[axis][face.cells[k]];
  return bound;
}

// The face's coefficients before and after the blend into cf (room for
// face_column_bound columns); the result of the blend.
template <class Columns>
SBlend face_coefficients(const FACE_A* fa, int axis, const SDvGrFace& face, Columns* cf) {
  // Each stencil cell's gradient row in locals: the column table's byte
  // stores may alias anything, and would make the rows be looked up again
  // for every term.
  for (int k = 0; k < face.m; ++k) {
    const int32_t cell = face.cells[k];
    const int count = kGr[axis][cell];
    const int32_t offset = gradient_row_offset(axis, cell);
    const int32_t* const cols = jGrCells[cell] + offset;
    const double* const coefs = GrCells[cell] + offset;
    // (-a) w and a (-w) are the same number: the sign is taken once.
    cf->add_scaled(cols, coefs, count, -face.w[k]);
  }
  return blend_with_two_point(cf, fa->cv0->id, fa->cv1->id, face.c2);
}

// Everything about face fa (index f) of the assembly that depends on the
// face alone; with `place`, the coefficients are indexed there
// (SPlacedColumns) and left so for the caller.
void make_face(const FACE_A* fa, int axis, int32_t f, double g, SDvGrFace* out, int32_t* place = nullptr) {
  const int32_t Q = fa->cv0->id, S = fa->cv1->id;
  const double A = kept_fa_area(fa);
  out->m = face_stencil_cells(fa, axis, f, A, out->w, out->cells);
  double z = 0.0;
  int32_t bound = 2;  // face_column_bound
  for (int k = 0; k < out->m; ++k) {
    const int32_t cell = out->cells[k];
    z += out->w[k] * pFCV[cell]->Us[axis + 1];
    bound += kGr[axis][cell];
  }
  out->z = z;
  const double h = fa->cv0->brick->get_size(axis) + fa->cv1->brick->get_size(axis);
  // The two-point part that steadies a blended face keeps the steps
  // themselves: taken with the porous shares too, it let the increment
  // overshoot and the pressure of a resisting medium swing step by step.
  out->c2 = (tau[Q] + tau[S]) * A * g / h;
  out->n = -1;
  if (bound > kFaceColumns) return;
  if (place != nullptr) {
    SPlacedColumns cf(out->col, out->v, place);
    out->blend = face_coefficients(fa, axis, *out, &cf);
    out->n = cf.n;
    return;
  }
  SFaceColumns cf(kFaceColumns, out->col, out->v);
  out->blend = face_coefficients(fa, axis, *out, &cf);
  out->n = cf.n;
}

// One a-face of cell i (the current row in cl) with what was made ahead.
void assemble_face(int32_t i, const FACE_A* fa, int axis, const SDvGrFace& face, SWork* wk) {
  const int32_t f = fluid_fa_index(fa);
  const int32_t Q = fa->cv0->id, S = fa->cv1->id;
  const int32_t nb = Q == i ? S : Q;
  rhs[Q] -= face.z;
  rhs[S] += face.z;
  wk->MatBf[static_cast<uint32_t>(f)] = face.c2;
  int32_t n = face.n;
  const int32_t* col = face.col;
  const double* v = face.v;
  SBlend blend = face.blend;
  std::vector<int32_t> wide_col;
  std::vector<double> wide_v;
  if (n < 0) {
    const auto bound = static_cast<size_t>(face_column_bound(face, axis));
    wide_col.resize(bound), wide_v.resize(bound);
    SFaceColumns cf(static_cast<int32_t>(bound), wide_col.data(), wide_v.data());
    blend = face_coefficients(fa, axis, face, &cf);
    n = cf.n, col = cf.col, v = cf.v;
  }
  if (blend.corrected) count_alpha(wk, blend.alpha, f);
  else ++wk->uncorrected;
  // Q's row takes the coefficients, S's row their negatives.
  SRowInPlace nb_row(nb, wk->kc[nb], wk->place);
  const bool i_is_Q = i == Q;
  for (int32_t k = 0; k < n; ++k) {
    wk->cl.add(col[k], i_is_Q ? v[k] : -v[k]);
    nb_row.add(col[k], i_is_Q ? -v[k] : v[k]);
  }
}

// faces(i, add) calls add(face, axis, made face) for each face of cell i's
// row, in the order of the face visits.
// Opens cell i's row in cl: its openings' terms (their diagonal on the
// compact matrix, the outflow that holds the cell's pressure there, their
// gradient), with their area vector in S.
template <class Acc>
void open_row(int32_t i, double g, Acc* cl, Acc* cl_f, SWork* wk, double S[3]) {
  double Y = 0.0;
  const bool has_opening = cell_openings(i, g, S, &Y);
  cl->load(i);
  if (!has_opening) return;
  wk->d_MatB[static_cast<uint32_t>(i)] += Y;
  // The part of the outflow that holds the cell's pressure at its
  // openings': their share on the diagonal, with what the cell's
  // pressure owes them on the right-hand side.
  const SOutletPin pin = outlet_pin(i);
  cl->add(i, -g * pin.share);
  rhs[i] -= pin.outflow;
  add_opening_gradient(i, S, cl_f, cl);
}

// Closes cell i's row: the openings' flow on the right-hand side, the row
// stored and its coefficients negated.
template <class Acc>
void close_row(int32_t i, const double S[3], Acc* cl, const uint16_t* kc) {
  const CV* cv = pFCV[i];
  rhs[i] += S[0] * cv->Us[1] + S[1] * cv->Us[2] + S[2] * cv->Us[3];
  cl->store(i, kc);
  for (int e = 0; e < kcc[i]; ++e) c[i][e] = -c[i][e];
}

template <class Faces>
void assemble_cell(int32_t i, Faces&& faces, SWork* wk) {
  double S[3] = {0.0, 0.0, 0.0};
  open_row(i, wk->g, &wk->cl, &wk->cl_f, wk, S);
  faces(i, [i, wk](const FACE_A* fa, int axis, const SDvGrFace& face) { assemble_face(i, fa, axis, face, wk); });
  close_row(i, S, &wk->cl, wk->kc);
}

// The one-thread assembly sums every row in place, in its own storage: a
// batch of distinct columns (a face's coefficients, the openings'
// gradient) is indexed in `place` (position + 1 per cell, all 0 between
// batches); a neighbour's row takes it in one scan of its entries, the
// columns it lacks appended in batch order while it has room, and the row
// of the cell whose turn it is through SRowInPlace without restart. The sums and the order
// of the columns are those of an accumulator loaded with the row, summed
// into and stored: a value starts from 0.0, the row's own cell comes
// first, and no column is added past the row's capacity.
struct SInPlaceAssembly {
  int32_t* place = nullptr;
  int32_t* own = nullptr;  // the own row's column places
  SDvGrFace made{};
  std::vector<int32_t> wide_col;  // a batch beyond kFaceColumns
  std::vector<double> wide_v;

  SPlacedColumns WideBatch(size_t room) {
    wide_col.resize(room), wide_v.resize(room);
    return SPlacedColumns(wide_col.data(), wide_v.data(), place);
  }
};

// Row `row`'s length, its own cell entered first when the row is new.
int open_wide_row(int32_t row) {
  int used = kcc[row];
  if (used == 0) jc[row][0] = row, c[row][0] = 0.0, used = 1;
  return used;
}

template <class Sign>
void add_signed_batch_to_row(int32_t row, uint16_t capacity, int32_t* place, const SPlacedColumns& batch, Sign sign) {
  int32_t* const cols = jc[row];
  double* const coefs = c[row];
  int used = open_wide_row(row);
  // A matched column's place turns negative until the second loop meets
  // it again.
  for (int e = 0; e < used; ++e) {
    int32_t& p = place[cols[e]];
    if (p <= 0) continue;
    coefs[e] += sign(batch.v[p - 1]);
    p = -p;
  }
  for (int32_t k = 0; k < batch.n; ++k) {
    int32_t& p = place[batch.col[k]];
    if (p < 0) {
      p = -p;
      continue;
    }
    if (used >= capacity) continue;
    cols[used] = batch.col[k];
    coefs[used++] = 0.0 + sign(batch.v[k]);
  }
  kcc[row] = static_cast<uint16_t>(used);
}

void add_batch_to_row(int32_t row, uint16_t capacity, int32_t* place, const SPlacedColumns& batch, bool negate) {
  if (capacity == 0) return;
  if (negate) add_signed_batch_to_row(row, capacity, place, batch, [](double a) { return -a; });
  else add_signed_batch_to_row(row, capacity, place, batch, [](double a) { return a; });
}

void clear_places(int32_t* place, const SPlacedColumns& batch) {
  for (int32_t k = 0; k < batch.n; ++k) place[batch.col[k]] = 0;
}

// One a-face of cell i with what make_face made of it (its coefficients
// indexed in the places), into the rows of both its cells.
void assemble_face_in_place(int32_t i, const FACE_A* fa, int axis, int32_t f, SInPlaceAssembly* as, SRowInPlace* row,
                            SWork* wk) {
  const SDvGrFace& face = as->made;
  const int32_t Q = fa->cv0->id, S = fa->cv1->id;
  const int32_t nb = Q == i ? S : Q;
  rhs[Q] -= face.z;
  rhs[S] += face.z;
  wk->MatBf[static_cast<uint32_t>(f)] = face.c2;
  SPlacedColumns batch(const_cast<int32_t*>(face.col), const_cast<double*>(face.v), as->place);
  batch.n = face.n;
  SBlend blend = face.blend;
  if (face.n < 0) {
    batch = as->WideBatch(static_cast<size_t>(face_column_bound(face, axis)));
    blend = face_coefficients(fa, axis, face, &batch);
  }
  if (blend.corrected) count_alpha(wk, blend.alpha, f);
  else ++wk->uncorrected;
  // Q's row takes the coefficients, S's row their negatives; a face of
  // the cell with itself gives its own row only.
  const bool i_is_Q = i == Q;
  row->add_batch(batch, !i_is_Q);
  if (nb != i) add_batch_to_row(nb, wk->kc[nb], as->place, batch, i_is_Q);
  clear_places(as->place, batch);
}

// open_row in place: the openings' terms of cell i, their area vector in S.
void open_row_in_place(int32_t i, double g, SWork* wk, SInPlaceAssembly* as, SRowInPlace* own, double S[3]) {
  double Y = 0.0;
  if (!cell_openings(i, g, S, &Y)) return;
  wk->d_MatB[static_cast<uint32_t>(i)] += Y;
  const SOutletPin pin = outlet_pin(i);
  own->add(i, -g * pin.share);
  rhs[i] -= pin.outflow;
  SPlacedColumns gradient = as->WideBatch(static_cast<size_t>(kGr[0][i]) + kGr[1][i] + kGr[2][i]);
  for (int a = 0; a < 3; ++a) {
    const double* const row = Gr[a][i];
    const int32_t* const cols = jGr[a][i];
    for (int e = 0; e < kGr[a][i]; ++e) gradient.add(cols[e], S[a] * row[e]);
  }
  own->add_batch(gradient, false);
  clear_places(as->place, gradient);
}

void close_row_in_place(int32_t i, const double S[3], SRowInPlace* own) {
  const CV* cv = pFCV[i];
  rhs[i] += S[0] * cv->Us[1] + S[1] * cv->Us[2] + S[2] * cv->Us[3];
  own->negate_when_closed();
}

// Every row on one thread, cell by cell, each face made where its first
// cell meets it.
void assemble_cells_in_place(SWork* wk) {
  SInPlaceAssembly as;
  as.place = wk->place;
  as.own = wk->own_place;
  const double g = wk->g;
  for (int32_t i = 0; i < nFCV; ++i) {
    double S[3] = {0.0, 0.0, 0.0};
    // A row with room holds its own cell first even when nothing reaches it.
    SRowInPlace own(i, wk->kc[i], as.own, false);
    open_row_in_place(i, g, wk, &as, &own, S);
    for_each_new_face(i, [i, g, wk, &as, &own](const FACE_A* fa, int axis, int32_t f) {
      make_face(fa, axis, f, g, &as.made, as.place);
      assemble_face_in_place(i, fa, axis, f, &as, &own, wk);
    });
    close_row_in_place(i, S, &own);
  }
}

// A face of the threaded assembly as both its rows take it: its flow, its
// two-point coefficient, the blend and up to kKeptFaceColumns coefficients
// (n = -1 when there are more: each row then makes the face again, to the
// same bits, since the face is a function of the mesh and the step's
// fields, which the assembly does not change). A face of the Cartesian
// mesh has 4 to 8 (the refined duct's 516,000: 7 or 8 for 86 %): eight
// columns make the kept face 128 bytes, two cache lines, where twelve
// held every face of the pressure assembly at 176 bytes.
constexpr int32_t kKeptFaceColumns = 8;
struct SKeptFace {
  double z, c2, alpha;
  int32_t corrected, n;
  int32_t col[kKeptFaceColumns];
  double v[kKeptFaceColumns];
};
static_assert(sizeof(SKeptFace) == 128);

// The kept blend is the one the face's rows take (CFaceTerms::Of): for a
// face of more than kFaceColumns columns that of its wide coefficients,
// so that the blending statistics read it from the kept face.
void keep_face(const FACE_A* fa, int axis, double g, SKeptFace* out) {
  SDvGrFace made;
  make_face(fa, axis, fluid_fa_index(fa), g, &made);
  SBlend blend = made.blend;
  if (made.n < 0) {
    thread_local std::vector<int32_t> wide_col;
    thread_local std::vector<double> wide_v;
    const auto bound = static_cast<size_t>(face_column_bound(made, axis));
    wide_col.resize(bound), wide_v.resize(bound);
    SFaceColumns cf(static_cast<int32_t>(bound), wide_col.data(), wide_v.data());
    blend = face_coefficients(fa, axis, made, &cf);
  }
  out->z = made.z, out->c2 = made.c2, out->alpha = blend.alpha;
  out->corrected = blend.corrected ? 1 : 0;
  out->n = made.n >= 0 && made.n <= kKeptFaceColumns ? made.n : -1;
  for (int32_t k = 0; k < out->n; ++k) out->col[k] = made.col[k], out->v[k] = made.v[k];
}

// A face's coefficients for one of its rows, from the kept face or made
// again as the one-thread assembly makes them.
struct SFaceTerms {
  double z = 0.0, c2 = 0.0;
  SBlend blend;
  int32_t n = 0;
  const int32_t* col = nullptr;
  const double* v = nullptr;
};

class CFaceTerms {
 public:
  const SFaceTerms& Of(const FACE_A* fa, int axis, double g, const SKeptFace& kept) {
    terms_ = SFaceTerms{kept.z, kept.c2, SBlend{kept.corrected != 0, kept.alpha}, kept.n, kept.col, kept.v};
    if (kept.n >= 0) return terms_;
    make_face(fa, axis, fluid_fa_index(fa), g, &made_);
    terms_.blend = made_.blend, terms_.n = made_.n, terms_.col = made_.col, terms_.v = made_.v;
    if (made_.n >= 0) return terms_;
    const auto bound = static_cast<size_t>(face_column_bound(made_, axis));
    wide_col_.resize(bound), wide_v_.resize(bound);
    SFaceColumns cf(static_cast<int32_t>(bound), wide_col_.data(), wide_v_.data());
    terms_.blend = face_coefficients(fa, axis, made_, &cf);
    terms_.n = cf.n, terms_.col = cf.col, terms_.v = cf.v;
    return terms_;
  }

 private:
  SFaceTerms terms_;
  SDvGrFace made_;
  std::vector<int32_t> wide_col_;
  std::vector<double> wide_v_;
};

// One thread's accumulators of the threaded assembly. The row's
// accumulator finds its cells through `place`, which the earlier faces'
// rows (SRowInPlace) leave all 0 before the row opens and find all 0 again
// after it is stored; the openings' gradient has places of its own.
struct SRowTools {
  CCompactAccumulator cl, cl_f;
  int32_t* place = nullptr;
  int32_t* gradient_place = nullptr;

  bool Alloc() {
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(nFCV)} * sizeof(int32_t);
    place = static_cast<int32_t*>(scratch_take(bytes, mem__c_dvgr__jcl_nb));
    gradient_place = static_cast<int32_t*>(scratch_take(bytes, mem__c_dvgr__jcl_f));
    cl.Bind(place), cl_f.Bind(gradient_place);
    return nFCV == 0 || (place != nullptr && gradient_place != nullptr);
  }
  void Free() {
    scratch_give(&place);
    scratch_give(&gradient_place);
  }
};


// What the rows of the threaded assembly share: the face visits, each
// face as made (with the blend that the statistics count afterwards), and
// the visits that reach each cell from an earlier cell (the cell is their
// neighbour) in visit order.
struct SThreadedAssembly {
  explicit SThreadedAssembly(SRowFaceLists* lists)
      : visits(&lists->visits), in_start(lists->in_start), in_visit(lists->in_visit) {}
  const SFaceVisits* visits;
  // The faces of the visits that the rows still read, visit k in the
  // window's slot of k.
  SFaceWindow window;
  CScratchArray<SKeptFace> kept{mem__c_dvgr__jcl_f};
  CScratchArray<int32_t>& in_start;
  CScratchArray<int32_t>& in_visit;
  const SKeptFace& Kept(int64_t k) const { return kept[static_cast<uint64_t>(window.Slot(k))]; }
  SKeptFace* KeptAt(int64_t k) { return &kept[static_cast<uint64_t>(window.Slot(k))]; }
};

// Row r's terms from the faces that earlier cells visited, into the row in
// place as those visits added them.
void add_earlier_faces(int32_t r, const SThreadedAssembly& as, double g, const uint16_t* kc, int32_t* place,
                       CFaceTerms* terms) {
  const SFaceVisits& visits = *as.visits;
  for (int32_t q = as.in_start[static_cast<size_t>(r)]; q < as.in_start[static_cast<size_t>(r) + 1]; ++q) {
    const auto k = static_cast<size_t>(as.in_visit[static_cast<size_t>(q)]);
    const FACE_A* fa = visits.face[k];
    const SFaceTerms& t = terms->Of(fa, visits.axis[k], g, as.Kept(static_cast<int64_t>(k)));
    const bool r_is_Q = fa->cv0->id == r;
    if (r_is_Q) rhs[r] -= t.z;
    else rhs[r] += t.z;
    // The visiting cell is the face's other one: Q's row takes the
    // coefficients, S's row their negatives.
    SRowInPlace row(r, kc[r], place);
    for (int32_t e = 0; e < t.n; ++e) row.add(t.col[e], r_is_Q ? t.v[e] : -t.v[e]);
  }
}

// Cell r's own visit: assemble_cell's row r, its own faces' terms only
// (their neighbours' rows take them on their own).
void assemble_own_row(int32_t r, SThreadedAssembly* as, SWork* wk, SRowTools* tools, CFaceTerms* terms) {
  const SFaceVisits& visits = *as->visits;
  double S[3] = {0.0, 0.0, 0.0};
  open_row(r, wk->g, &tools->cl, &tools->cl_f, wk, S);
  for (int32_t k = visits.start[static_cast<size_t>(r)]; k < visits.start[static_cast<size_t>(r) + 1]; ++k) {
    const auto u = static_cast<size_t>(k);
    const FACE_A* fa = visits.face[u];
    const SFaceTerms& t = terms->Of(fa, visits.axis[u], wk->g, as->Kept(k));
    const bool r_is_Q = fa->cv0->id == r;
    if (r_is_Q) rhs[r] -= t.z;
    else rhs[r] += t.z;
    wk->MatBf[static_cast<uint32_t>(fluid_fa_index(fa))] = t.c2;
    for (int32_t e = 0; e < t.n; ++e) tools->cl.add(t.col[e], r_is_Q ? t.v[e] : -t.v[e]);
  }
  close_row(r, S, &tools->cl, wk->kc);
}

// Lists, per cell, the visits of earlier cells whose face it shares.
void list_earlier_visits(const SFaceVisits& visits, SThreadedAssembly* as) {
  const auto cells = static_cast<size_t>(nFCV);
  for (size_t i = 0; i < cells; ++i)
    for (int32_t k = visits.start[i]; k < visits.start[i + 1]; ++k) {
      const FACE_A* fa = visits.face[static_cast<size_t>(k)];
      const auto nb = static_cast<size_t>(fa->cv0->id == static_cast<int32_t>(i) ? fa->cv1->id : fa->cv0->id);
      ++as->in_start[nb + 1];
    }
  for (size_t i = 0; i < cells; ++i) as->in_start[i + 1] += as->in_start[i];
  for (size_t i = 0; i < cells; ++i)
    for (int32_t k = visits.start[i]; k < visits.start[i + 1]; ++k) {
      const FACE_A* fa = visits.face[static_cast<size_t>(k)];
      const auto nb = static_cast<size_t>(fa->cv0->id == static_cast<int32_t>(i) ? fa->cv1->id : fa->cv0->id);
      as->in_visit[static_cast<size_t>(as->in_start[nb]++)] = k;
    }
  for (size_t i = cells; i > 0; --i) as->in_start[i] = as->in_start[i - 1];
  as->in_start[0] = 0;
}

// The visits row r reads: those of earlier cells whose face it shares
// (listed in visit order) and its own.
void visits_of_row(const SThreadedAssembly& as, int32_t r, int64_t* lo, int64_t* hi) {
  const auto u = static_cast<size_t>(r);
  *lo = as.visits->start[u], *hi = as.visits->start[u + 1];
  if (as.in_start[u] < as.in_start[u + 1])
    *lo = std::min<int64_t>(*lo, as.in_visit[static_cast<size_t>(as.in_start[u])]);
}

// Every row on `threads` threads. A row's terms arrive in the order of the
// cell-by-cell assembly: the faces earlier cells visited (into the row in
// place), then the cell's own visit; the faces are made ahead, a window of
// them at a time (SFaceWindow), and the blending statistics counted in
// visit order as they are made. The rows, right-hand side and statistics
// are the one-thread assembly's, bit for bit. False, with nothing changed,
// when memory for it runs short; true with the lists' earlier visits made.
bool assemble_cells_on_threads(SRowFaceLists* lists, int threads, SWork* wk) {
  const SFaceVisits& visits = lists->visits;
  SThreadedAssembly as(lists);
  const auto count = static_cast<uint64_t>(visits.count);
  const bool listed = lists->earlier_made;
  // Every visit item is written before it is read; the counts start from
  // zero.
  if (!listed && (!as.in_start.Take(static_cast<uint64_t>(nFCV) + 1) || !as.in_visit.TakeUnzeroed(count)))
    return false;
  if (!listed) list_earlier_visits(visits, &as);
  as.window = plan_face_window(visits.count, nFCV, [&as](int32_t r, int64_t* lo, int64_t* hi) {
    visits_of_row(as, r, lo, hi);
  });
  // Every kept face is written before it is read.
  if (!as.kept.TakeUnzeroed(static_cast<uint64_t>(as.window.capacity))) return false;
  std::vector<SRowTools> tools(static_cast<size_t>(threads));
  const auto free_tools = [&tools] {
    for (SRowTools& t : tools) t.Free();
  };
  for (SRowTools& t : tools)
    if (!t.Alloc()) return free_tools(), false;
  lists->earlier_made = lists->kept;
  const double g = wk->g;
  for_each_window_chunk(as.window, [&](int64_t first, int64_t last, int32_t begin, int32_t end) {
    parallel_loop(last - first, threads, 32, [&visits, &as, g, first](int64_t j) {
      const auto u = static_cast<size_t>(first + j);
      keep_face(visits.face[u], visits.axis[u], g, as.KeptAt(first + j));
    });
    for (int64_t k = first; k < last; ++k) {
      const SKeptFace& b = as.Kept(k);
      if (b.corrected != 0) count_alpha(wk, b.alpha, fluid_fa_index(visits.face[static_cast<size_t>(k)]));
      else ++wk->uncorrected;
    }
    // Slots of this loop's threads: every row leaves its tools' places all
    // 0, so a chunk's rows may take any thread's tools.
    CThreadSlots slots;
    parallel_loop(end - begin, threads, 32, [&as, wk, &tools, &slots, begin](int64_t j) {
      thread_local CFaceTerms terms;
      SRowTools& own = tools[static_cast<size_t>(slots.Slot())];
      const auto r = static_cast<int32_t>(begin + j);
      add_earlier_faces(r, as, wk->g, wk->kc, own.place, &terms);
      assemble_own_row(r, &as, wk, &own, &terms);
    });
  });
  free_tools();
  lists->earlier_listed = true;
  return true;
}

// Every fluid cell's row, summed in cell order. On several threads the
// faces' stencils and coefficients are made ahead from a list of the face
// visits, and with enough cells (and memory) the rows are summed on the
// threads too; on one thread each face is made where the row meets it and
// the rows are summed in place (SInPlaceAssembly), without the list, which
// would only add to the pressure assembly's fullest moment. False when the
// face lists cannot be had.
bool assemble_cells(SWork* wk, SRowFaceLists* lists) {
  const double g = wk->g;
  const int threads = solver_threads();
  lists->earlier_listed = false;
  if (wk->in_place) return assemble_cells_in_place(wk), true;
  const SFaceVisits& visits = lists->visits;
  if (lists->epoch != MeshEpoch || !lists->kept) {
    lists->GiveEarlier();
    lists->epoch = 0;
    if (!list_face_visits(&lists->visits)) return false;
    if (lists->kept) lists->epoch = MeshEpoch;
  }
  if (nFCV >= kThreadedItemsMin && assemble_cells_on_threads(lists, threads, wk)) return true;
  lists->GiveEarlier();
  auto stencils = ordered_items<SDvGrFace>(visits.count,
                                           [&visits, g](int64_t k, SDvGrFace* out) {
                                             const auto u = static_cast<size_t>(k);
                                             make_face(visits.face[u], visits.axis[u], fluid_fa_index(visits.face[u]),
                                                       g, out);
                                           });
  for (int32_t i = 0; i < nFCV; ++i)
    assemble_cell(
        i,
        [&visits, &stencils](int32_t cell, auto add) {
          for (int32_t k = visits.start[static_cast<size_t>(cell)]; k < visits.start[static_cast<size_t>(cell) + 1];
               ++k) {
            const auto u = static_cast<size_t>(k);
            add(visits.face[u], visits.axis[u], stencils[k]);
          }
        },
        wk);
  lists->GiveVisits();
  return true;
}

// Inflow openings add their flux derivative to the diagonal.
void add_inlet_openings(SWork* wk) {
  for (int32_t k = 0; k < Face_fo.count; ++k) {
    const FACE_W* w = Face_fo.faces[k];
    const CV* cell = opening_cell(w);
    if (cell == nullptr || InletBC[k] != 1) continue;
    const int32_t L = cell->id;
    const double nU = dot(w->normal, fw_U[w->fid] + 1);
    double a = 0.0;
    if (fw_WType[w->fid] == 4) a = hwn_fo[k] * wk->g * tau[L] * nU * w->area;
    if (fw_WType[w->fid] == 5) {
      const double q = w->area * nU;
      if (!(q >= 0.0)) slv_printf("Error 1012\n");
      a = -std::fabs(q) * hwn_fo[k] * wk->g;
    }
    c[L][0] += a;
    wk->d_MatB[static_cast<uint32_t>(L)] += a;
  }
}

// The smallest ratio of a diagonal to the sum of its row's other
// coefficients' magnitudes, with its row: the first such row in row order.
struct SRatioMin {
  double r = 1e40;
  int32_t cell = 0;

  void Take(const SRatioMin& later) {
    if (later.r < r) *this = later;
  }
};

// Rows [begin, end): the compressibility term on the diagonal, the
// right-hand side times g, and the rows' smallest ratio.
SRatioMin finish_rows(SWork* wk, int32_t begin, int32_t end) {
  SRatioMin m;
  const int32_t blend = I_arr[i_slot::kSoundSpeedBlend] == 0 ? 1 : 0;
  for (int32_t k = begin; k < end; ++k) {
    const CV* cv = pFCV[k];
    const double a = calc_inv_c2_blend(cv, cv->U, blend) * wk->g * brick_volume(cv) / tau[k];
    if (kcc[k] > 0) c[k][0] += a;
    wk->d_MatB[static_cast<uint32_t>(k)] += a;
    double off = 0.0;
    for (int e = 1; e < kcc[k]; ++e) off += std::fabs(c[k][e]);
    if (kcc[k] > 0 && off > 0.0 && c[k][0] / off < m.r) m.r = c[k][0] / off, m.cell = k;
    rhs[k] *= wk->g;
  }
  return m;
}

// Rows a run of the threaded finishing pass takes.
constexpr int32_t kFinishRunRows = 128;

// Every row's compressibility term on the diagonal and its right-hand side
// times g; returns the smallest ratio of a diagonal to the sum of the
// row's other coefficients and its cell. On several threads each run of
// rows finds its own smallest ratio, and the runs' are taken in row order,
// which gives the row-by-row result.
double finish_rows_with_compressibility(SWork* wk, int32_t* ratio_cell) {
  const int threads = nFCV >= kThreadedItemsMin ? solver_threads() : 1;
  SRatioMin m;
  if (threads <= 1) {
    m = finish_rows(wk, 0, nFCV);
  } else {
    const int64_t runs = (int64_t{nFCV} + kFinishRunRows - 1) / kFinishRunRows;
    std::vector<SRatioMin> run_min(static_cast<size_t>(runs));
    parallel_loop(runs, threads, 1, [wk, &run_min](int64_t r) {
      const auto begin = static_cast<int32_t>(r * kFinishRunRows);
      const auto end = static_cast<int32_t>(std::min<int64_t>(nFCV, (r + 1) * kFinishRunRows));
      run_min[static_cast<size_t>(r)] = finish_rows(wk, begin, end);
    });
    for (const SRatioMin& run : run_min) m.Take(run);
  }
  *ratio_cell = m.cell;
  return m.r;
}

void log_statistics(const SWork& wk, double r_min, int32_t r_cell) {
  const double per = Fa_fluid.count > 0 ? 100.0 / Fa_fluid.count : 0.0;
  slv_printf("Matrix DvGr: statistics on corrections of a-face approximations\n");
  slv_printf("             min alpha==%g (i=%ld)\n", wk.alpha_min, static_cast<long>(wk.alpha_face));
  slv_printf("                    alpha < 0.2 : %g per cent\n", wk.classes[0] * per);
  slv_printf("             0.2 <= alpha < 0.4 : %g         \n", wk.classes[1] * per);
  slv_printf("             0.4 <= alpha < 0.6 : %g         \n", wk.classes[2] * per);
  slv_printf("             0.6 <= alpha < 0.8 : %g         \n", wk.classes[3] * per);
  slv_printf("             0.8 <= alpha       : %g         \n", wk.classes[4] * per);
  slv_printf("             without correction : %g         \n\n", wk.uncorrected * per);
  slv_printf("Matrix DvGr: r=min(a[i,i]/sum|a[i,j]|_{i!=j})=%g (i=%ld)\n", r_min, static_cast<long>(r_cell));
}

// The position of `cell` in row `row` of structure B, -1 when absent.
int b_position(int32_t row, int32_t cell) {
  for (int e = 0; e < kB[row]; ++e)
    if (jB[row][e] == cell) return e;
  return -1;
}

// Face fa's two-point terms in row r of the compact matrix, as the
// cell-by-cell loop adds them: the diagonal first, then the column of the
// face's other cell.
void add_face_to_MatB_row(int32_t r, const FACE_A* fa, double c2) {
  const int32_t Q = fa->cv0->id, S = fa->cv1->id;
  double* row = MatB[r];
  if (Q == r) row[kDB[r]] += c2;
  if (S == r) row[kDB[r]] += c2;
  const int pS = Q == r ? b_position(r, S) : -1, pQ = S == r ? b_position(r, Q) : -1;
  if (pS >= 0) row[pS] -= c2;
  if (pQ >= 0) row[pQ] -= c2;
}

// build_MatB's rows summed on the threads, each from the faces that reach
// it in the order the cell-by-cell loop meets them: those earlier cells
// visited, the row's diagonal addition, the row's own visits. The same
// bits as that loop.
void build_MatB_rows_on_threads(const SRowFaceLists& lists, const SWork& wk) {
  const SFaceVisits& visits = lists.visits;
  parallel_items(nFCV, [&lists, &visits, &wk](int64_t i) {
    const auto r = static_cast<int32_t>(i);
    for (int32_t q = lists.in_start[static_cast<size_t>(i)]; q < lists.in_start[static_cast<size_t>(i) + 1]; ++q) {
      const FACE_A* fa = visits.face[static_cast<size_t>(lists.in_visit[static_cast<size_t>(q)])];
      // A face of the cell with itself is the cell's own visit.
      if (fa->cv0 == fa->cv1) continue;
      add_face_to_MatB_row(r, fa, wk.MatBf[static_cast<uint32_t>(fluid_fa_index(fa))]);
    }
    MatB[r][kDB[r]] += wk.d_MatB[static_cast<uint32_t>(r)];
    for (int32_t k = visits.start[static_cast<size_t>(i)]; k < visits.start[static_cast<size_t>(i) + 1]; ++k) {
      const FACE_A* fa = visits.face[static_cast<size_t>(k)];
      add_face_to_MatB_row(r, fa, wk.MatBf[static_cast<uint32_t>(fluid_fa_index(fa))]);
    }
  });
}

// The compact two-point matrix from the face coefficients and the diagonal
// additions.
int build_MatB(SWork* wk, const SRowFaceLists& lists) {
  if (alloc_mem_n_def_B() == 0 || alloc_MatB() == 0) return 0;
  if (lists.earlier_listed) return build_MatB_rows_on_threads(lists, *wk), 1;
  clear_face_marks();
  for (int32_t k = 0; k < nFCV; ++k) {
    MatB[k][kDB[k]] += wk->d_MatB[static_cast<uint32_t>(k)];
    const CV* cv = pFCV[k];
    for (int e = 0; e < cv->n_fa(); ++e) {
      const FACE_A* fa = cv->fa[e];
      const int32_t f = fluid_fa_index(fa);
      if (!first_visit(f)) continue;
      const double c2 = wk->MatBf[static_cast<uint32_t>(f)];
      const int32_t Q = fa->cv0->id, S = fa->cv1->id;
      MatB[Q][kDB[Q]] += c2;
      MatB[S][kDB[S]] += c2;
      const int pS = b_position(Q, S), pQ = b_position(S, Q);
      if (pS >= 0) MatB[Q][pS] -= c2;
      if (pQ >= 0) MatB[S][pQ] -= c2;
    }
  }
  return 1;
}

bool any_rotating_subdomain() {
  for (int32_t s = 0; s < nSubdom; ++s)
    if (Subdom[s].rotating != 0) return true;
  return false;
}

double squared(const double r[3]) { return r[0] * r[0] + r[1] * r[1] + r[2] * r[2]; }

// Subsonic pressure outlets of cell i: their pressure force, their part of
// dV_Gr and, in a rotating region, of W2r_dV.
void add_outlet_terms(int32_t i) {
  CV* cv = pFCV[i];
  const SUBDOMAIN* sd = cv->subdomain;
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    if (!opening_force_acts(cv, w)) continue;
    double r[3] = {0.0, 0.0, 0.0};
    if (sd->rotating != 0) project_on_cell_plane(cv, nullptr, r);
    for (int a = 0; a < 3; ++a) {
      const double S = w->area * w->normal[a];
      cv->Us[1 + a] += fw_U[w->fid][0] * S;
      dV_Gr[a][static_cast<uint32_t>(i)] += S * w->crd[a];
      if (sd->rotating != 0) W2r_dV[a][static_cast<uint32_t>(i)] += squared(r) * S;
    }
  }
}

// Sum over row l of Gr[a] of the coefficients times x of the column cells.
double row_times(int a, int32_t l, const CPagedArray& x) {
  double sum = 0.0;
  const double* const row = Gr[a][l];
  const int32_t* const cols = jGr[a][l];
  for (int e = 0; e < kGr[a][l]; ++e) sum += row[e] * x[static_cast<uint32_t>(cols[e])];
  return sum;
}

// The centrifugal term of the cells of rotating regions, blended with the
// force of water at rest in the tank's frame by weight_WR. X holds the
// coordinates of the other cells. Where the water is at rest (weight 1)
// the force balances the Coriolis and convection terms of the frame
// momentum, which act on the cell's own volume with the frame's velocity
// at the cell's own centre: so does the force. On the gradient volume it
// did not balance them where that is not the cell's volume: beside a ring
// a piece that is a pressure outlet adds its face to the gradient rows and
// an inflow none, and the rows of the cells next to cut cells reach the
// cut cells' shifted centres (there it ran to 1.33 times the volume); at
// the centre of a cut cell's brick the radius was that of a point outside
// the region. Water at rest around a region was pushed outwards.
void add_centrifugal_terms(CPagedArray X[3]) {
  for (int32_t j = 0; j < nFCV; ++j) {
    if (pFCV[j]->subdomain->rotating == 0) continue;
    double r[3];
    project_on_cell_plane(pFCV[j], nullptr, r);
    for (int a = 0; a < 3; ++a) X[a][static_cast<uint32_t>(j)] = squared(r);
  }
  for (int32_t k = 0; k < nFCV; ++k) {
    const CV* cv = pFCV[k];
    if (cv->subdomain->rotating == 0) continue;
    const double omega = get_rotation_omega(cv), rho = cv->U[4];
    const double w = weight_WR != nullptr ? weight_WR[k] : 0.0;
    double centre[3], r[3];
    cv->get_center(centre);
    project_on_cell_plane(cv, centre, r);
    const double V = cv->get_volume();
    for (int a = 0; a < 3; ++a) {
      double& t = W2r_dV[a][static_cast<uint32_t>(k)];
      t = (t + row_times(a, k, X[a])) * (-0.5 * omega * omega * rho);
      t = t * (1.0 - w) + V * omega * omega * rho * r[a] * w;
    }
  }
}

}  // namespace

int calc_Gr_terms() {
  // The coordinates are taken first, so that a failure leaves the rows and
  // the momentum terms untouched; every cell's are written before the rows
  // read them, so they are taken unzeroed.
  CPagedArray X[3] = {};
  for (int a = 0; a < 3; ++a)
    if (X[a].AllocUnzeroed(static_cast<uint32_t>(nFCV), mem__c_dvgr__X) == 0) {
      for (int b = 0; b < 3; ++b) free_array2d(&X[b]);
      return 0;
    }
  const int64_t points = build_Gr_rows([](int32_t i) {
    build_Gr_row_wfaces(i);
    add_outlet_terms(i);
  });
  if (points < 0) {
    for (int b = 0; b < 3; ++b) free_array2d(&X[b]);
    return 0;
  }
  GrStencilPoints = points;
  parallel_items(nFCV, [&X](int64_t j) {
    double centre[3];
    pFCV[j]->brick->get_center(centre);
    for (int a = 0; a < 3; ++a) X[a][static_cast<uint32_t>(j)] = centre[a];
  });
  // Each cell's own row, pressure gradient and gradient volume.
  parallel_items(nFCV, [&X](int64_t j) {
    const auto l = static_cast<int32_t>(j);
    CV* cv = pFCV[l];
    for (int a = 0; a < 3; ++a) {
      const double* const row = Gr[a][l];
      const int32_t* const cols = jGr[a][l];
      for (int e = 0; e < kGr[a][l]; ++e) cv->Us[1 + a] += row[e] * pFCV[cols[e]]->U[0];
      dV_Gr[a][static_cast<uint32_t>(l)] += row_times(a, l, X[a]);
      dV_Gr[a][static_cast<uint32_t>(l)] = -dV_Gr[a][static_cast<uint32_t>(l)];
    }
  });
  if (any_rotating_subdomain()) add_centrifugal_terms(X);
  for (int a = 0; a < 3; ++a) free_array2d(&X[a]);
  return 1;
}

void store_DvGr_row(int32_t count, const CPagedArray& acc, uint8_t* marks, const int32_t* list, int32_t row,
                    uint16_t capacity, uint16_t* lengths, double** coefficients, int32_t** columns) {
  if (capacity == 0) return;
  // The row's arrays in locals: the mark stores could otherwise alias them.
  int32_t* const cols = columns[row];
  double* const coefs = coefficients[row];
  cols[0] = row;
  coefs[0] = acc[static_cast<uint32_t>(row)];
  int used = 1;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t v = list[k];
    if (marks[v] == 0) continue;
    if (v != row && used < capacity) cols[used] = v, coefs[used++] = acc[static_cast<uint32_t>(v)];
    marks[v] = 0;
    acc[static_cast<uint32_t>(v)] = 0.0;
  }
  acc[static_cast<uint32_t>(row)] = 0.0;
  lengths[row] = static_cast<uint16_t>(used);
}

namespace {

// The pass's shares and pins go back to the heap, not only out of use:
// kept, they would stay beside every later stage of the step.
void release_shares_and_pins() {
  std::vector<double>().swap(step_shares);
  std::vector<SCellPin>().swap(outlet_pins);
}

// The face lists of this assembly: the kept ones while the mesh's
// structures are kept, else (or when no room is left for them) its own.
SRowFaceLists& row_face_lists(SRowFaceLists* own) {
  if (!MeshStructuresKept) return *own;
  if (kept_row_face_lists == nullptr) kept_row_face_lists = new (std::nothrow) SRowFaceLists;
  if (kept_row_face_lists == nullptr) return *own;
  kept_row_face_lists->kept = true;
  return *kept_row_face_lists;
}

int build_dvgr() {
  if (rhs == nullptr || tau == nullptr || fa_done == nullptr || nCase == nullptr) return 0;
  if (!find_step_shares() || !find_outlet_pins()) return 0;
  scale_gradient_rows();
  SWork wk;
  wk.in_place = solver_threads() <= 1;
  if (wk.Alloc() == 0 || !find_row_capacities(&wk)) return wk.Free(), 0;
  std::fill(rhs, rhs + nFCV, 0.0);
  clear_face_marks();
  wk.g = 1.0 / TimeStep;
  SRowFaceLists own;
  SRowFaceLists& lists = row_face_lists(&own);
  if (alloc_wide_rows(wk.kc) == 0 || !assemble_cells(&wk, &lists)) return wk.Free(), 0;
  add_inlet_openings(&wk);
  int32_t r_cell = 0;
  const double r_min = finish_rows_with_compressibility(&wk, &r_cell);
  log_statistics(wk, r_min, r_cell);
  for (int32_t k = 0; rhs_d_BC != nullptr && k < Face_fo.count; ++k)
    if (opening_cell(Face_fo.faces[k]) != nullptr) rhs[opening_cell(Face_fo.faces[k])->id] += rhs_d_BC[k];
  // The gradient structure's rows are handed back for MatB's to take; the
  // accumulators, which fit nothing of MatB, make room for it as it asks.
  // The rows' lengths (6 bytes a cell) stay for the correction and the next
  // step: the step's fullest moments hold them already.
  wk.FreeAccumulators();
  free_jGr();
  if (any_rotating_subdomain()) calc_dvgr_rhs(rhs);
  scratch_give(&rhs_d_BC);
  const int ok = build_MatB(&wk, lists);
  wk.Free();
  return ok;
}

}  // namespace

void drop_kept_row_capacities() { give_kept_capacities(); }

void drop_kept_pressure_lists() {
  give_kept_capacities();
  delete kept_row_face_lists;
  kept_row_face_lists = nullptr;
}

int def_DvGr() {
  const int ok = build_dvgr();
  release_shares_and_pins();
  return ok;
}
