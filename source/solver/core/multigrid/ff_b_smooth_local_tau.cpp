#include "solver/core/multigrid/ff_b_smooth_local_tau.h"

#include <algorithm>
#include <cstdint>

#include "common/mesh/3d_hd.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

namespace {

constexpr const char* kSource = "source/SOLVER/solver/ff_b_smooth_local_tau";
// Most limiting iterations.
constexpr int kMaxLimitIterations = 120;

CPagedArray size_inverted{};
CPagedArray U_smooth{};
CPagedArray U_smooth_prev{};
int32_t* prop = nullptr;
int32_t* prop_prev = nullptr;
uint8_t* flag_prop = nullptr;

void free_smooth_local_tau() {
  free_array2d(&size_inverted);
  free_array2d(&U_smooth);
  free_array2d(&U_smooth_prev);
  scratch_give(&prop);
  scratch_give(&prop_prev);
  scratch_give(&flag_prop);
}

// Work arrays of n items from the step's scratch store, left as they are:
// each is written whole before it is read.
template <class T>
bool take(uint32_t n, T** p, int32_t tag) {
  *p = static_cast<T*>(scratch_take_unzeroed(uint64_t{n} * sizeof(T), tag));
  return n == 0 || *p != nullptr;
}

bool failed(int line) {
  slv_printf("ERROR: Can not allocate memory %s (%d)", kSource, line);
  free_smooth_local_tau();
  return false;
}

// A work array read and written through its single block, which it has
// in the usual layout, or else through its pages.
struct SFlatCells {
  double* p;
  double& operator[](int32_t i) const { return p[i]; }
};
struct SPagedCells {
  const CPagedArray* a;
  double& operator[](int32_t i) const { return (*a)[static_cast<uint32_t>(i)]; }
};

// Calls visit(j) for the cells of cell i's row of structure B in that row's
// order: from the structure when it is made, else from the cell's a-faces,
// which give the same cells in the same order: the neighbours across its
// lower faces from the last found to the first (z, y, then x), the cell
// itself, then the neighbours across its upper faces (x, y, then z). The
// structure is read where it is at hand (one load a cell) but not made for
// the smoothing alone. Inlined into its callers' per-cell loops, where a
// call a cell would cost more than the row itself.
template <class Visit>
[[gnu::always_inline]] inline void for_each_in_row(int32_t i, Visit visit) {
  if (kB != nullptr && jB != nullptr) {
    const int32_t* row = jB[i];
    for (uint16_t k = 0; k < kB[i]; ++k) visit(row[k]);
    return;
  }
  const CV* cv = pFCV[i];
  for (int s = 4; s >= 0; s -= 2)
    for (int k = cv->side_start[s + 1] - 1; k >= cv->side_start[s]; --k) visit(cv->fa[k]->cv0->id);
  visit(i);
  for (int s = 1; s < 6; s += 2)
    for (int k = cv->side_start[s]; k < cv->side_start[s + 1]; ++k) visit(cv->fa[k]->cv1->id);
}

// CV::get_volume, with a whole cell's volume from its brick's grid lines
// inlined: only a partial cell has a record of its own.
double cell_volume(const CV* cv) { return cv->partial < 0 ? cv->brick->get_volume() : cv->get_volume(); }

// Each iteration reads the values of the iteration before (`before`) and
// changes only the cells it puts on the next front, so after it the two
// arrays differ only at those cells: they alone are copied across and
// unflagged, instead of every cell at every iteration.
template <class Cells>
int propagate(Cells now, Cells before) {
  int32_t front = nFCV;
  for (int32_t i = 0; i < nFCV; ++i) prop[i] = i;
  for (int32_t i = 0; i < nFCV; ++i) before[i] = now[i];
  std::fill(flag_prop, flag_prop + std::max(nFCV, 0), 0);
  int iterations = 0;
  while (front > 0 && iterations < kMaxLimitIterations) {
    std::copy(prop, prop + front, prop_prev);
    int32_t next = 0;
    for (int32_t f = 0; f < front; ++f) {
      const int32_t c = prop_prev[f];
      const double x = 2.0 * before[c];
      for_each_in_row(c, [x, &next, now, before](int32_t p) {
        if (before[p] <= x) return;
        if (flag_prop[p] == 1) {
          now[p] = std::min(now[p], x);
        } else {
          now[p] = x;
          prop[next++] = p;
          flag_prop[p] = 1;
        }
      });
    }
    for (int32_t f = 0; f < next; ++f) {
      const int32_t p = prop[f];
      before[p] = now[p];
      flag_prop[p] = 0;
    }
    front = next;
    ++iterations;
  }
  return iterations;
}

// The smoothing over the allocated work arrays: the sizes' inverse sums and
// the scaled steps, the limit's propagation, the rows' volume-weighted
// averages and the steps scaled back.
template <class Cells>
void smooth(double* dt, Cells inverted, Cells now, Cells before) {
  const double* const* H = xsl.H;
  const int32_t L = MaxLevel;
  parallel_items(nFCV, [dt, inverted, now, H, L](int64_t k) {
    const auto i = static_cast<int32_t>(k);
    const BRICK* b = pFCV[i]->brick;
    const double s0 = b->size_on(0, H[0], L), s1 = b->size_on(1, H[1], L), s2 = b->size_on(2, H[2], L);
    inverted[i] = 1.0 / s0 + 1.0 / s1 + 1.0 / s2;
    now[i] = dt[i] * inverted[i];
  });
  // The propagation leaves `before` equal to `now`.
  propagate(now, before);
  // Each cell's volume is read by every row that holds the cell: it is
  // found once, in the room the propagation's lists leave. Without that
  // room the cells are asked again.
  scratch_give(&prop);
  scratch_give(&prop_prev);
  scratch_give(&flag_prop);
  double* volumes = nullptr;
  take(static_cast<uint32_t>(std::max(nFCV, 0)), &volumes, mem__ff_b_smooth_local_tau__prop);
  if (volumes != nullptr) parallel_items(nFCV, [volumes](int64_t i) { volumes[i] = cell_volume(pFCV[i]); });
  // Each cell's average reads the propagated steps and writes its own
  // average and step alone.
  const auto average = [dt, inverted, now, before](auto volume_of) {
    parallel_items(nFCV, [dt, inverted, now, before, volume_of](int64_t k) {
      const auto i = static_cast<int32_t>(k);
      double weighted = 0.0, volume = 0.0;
      for_each_in_row(i, [&](int32_t j) {
        const double v = volume_of(j);
        weighted += v * before[j];
        volume += v;
      });
      now[i] = weighted / volume;
      dt[i] = now[i] / inverted[i];
    });
  };
  if (volumes != nullptr)
    average([volumes](int32_t j) { return volumes[j]; });
  else
    average([](int32_t j) { return cell_volume(pFCV[j]); });
  scratch_give(&volumes);
}

bool all_flat() { return size_inverted.flat != nullptr && U_smooth.flat != nullptr && U_smooth_prev.flat != nullptr; }

}  // namespace

// The propagation writes its lists, flags and previous values whole before
// it reads them, and the smoothing the inverse sizes; the steps start at
// zero for a propagation of its own.
int alloc_smooth_local_tau() {
  const uint32_t n = static_cast<uint32_t>(std::max(nFCV, 0));
  if (size_inverted.AllocUnzeroed(n, mem__ff_b_smooth_local_tau__size_inverted) == 0) return failed(__LINE__);
  if (U_smooth.Alloc(n, mem__ff_b_smooth_local_tau__U_smooth) == 0) return failed(__LINE__);
  if (U_smooth_prev.AllocUnzeroed(n, mem__ff_b_smooth_local_tau__U_smooth_prev) == 0) return failed(__LINE__);
  if (!take(n, &prop, mem__ff_b_smooth_local_tau__prop)) return failed(__LINE__);
  if (!take(n, &prop_prev, mem__ff_b_smooth_local_tau__prop_prev)) return failed(__LINE__);
  if (!take(n, &flag_prop, mem__ff_b_smooth_local_tau__flag_prop)) return failed(__LINE__);
  return 1;
}

int propagate_tau_limit() {
  if (all_flat()) return propagate(SFlatCells{U_smooth.flat}, SFlatCells{U_smooth_prev.flat});
  return propagate(SPagedCells{&U_smooth}, SPagedCells{&U_smooth_prev});
}

void smooth_local_tau(double* dt) {
  if (alloc_smooth_local_tau() == 0) return;
  if (all_flat())
    smooth(dt, SFlatCells{size_inverted.flat}, SFlatCells{U_smooth.flat}, SFlatCells{U_smooth_prev.flat});
  else
    smooth(dt, SPagedCells{&size_inverted}, SPagedCells{&U_smooth}, SPagedCells{&U_smooth_prev});
  free_smooth_local_tau();
}
