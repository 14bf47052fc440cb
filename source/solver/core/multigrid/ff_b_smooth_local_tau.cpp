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

// Zeroed work arrays of n items from the step's scratch store.
template <class T>
bool take(uint32_t n, T** p, int32_t tag) {
  *p = static_cast<T*>(scratch_take(uint64_t{n} * sizeof(T), tag));
  return n == 0 || *p != nullptr;
}

bool failed(int line) {
  slv_printf("ERROR: Can not allocate memory %s (%d)", kSource, line);
  free_smooth_local_tau();
  return false;
}

void copy_paged(const CPagedArray& from, const CPagedArray& to) {
  for (int32_t i = 0; i < nFCV; ++i) to[i] = from[i];
}

// Calls visit(j) for the cells of cell i's row of structure B in that row's
// order: from the structure when it is made, else from the cell's a-faces,
// which give the same cells in the same order: the neighbours across its
// lower faces from the last found to the first (z, y, then x), the cell
// itself, then the neighbours across its upper faces (x, y, then z). The
// structure is read where it is at hand (one load a cell) but not made for
// the smoothing alone.
template <class Visit>
void for_each_in_row(int32_t i, Visit visit) {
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

}  // namespace

int alloc_smooth_local_tau() {
  const uint32_t n = static_cast<uint32_t>(std::max(nFCV, 0));
  if (size_inverted.Alloc(n, mem__ff_b_smooth_local_tau__size_inverted) == 0) return failed(__LINE__);
  if (U_smooth.Alloc(n, mem__ff_b_smooth_local_tau__U_smooth) == 0) return failed(__LINE__);
  if (U_smooth_prev.Alloc(n, mem__ff_b_smooth_local_tau__U_smooth_prev) == 0) return failed(__LINE__);
  if (!take(n, &prop, mem__ff_b_smooth_local_tau__prop)) return failed(__LINE__);
  if (!take(n, &prop_prev, mem__ff_b_smooth_local_tau__prop_prev)) return failed(__LINE__);
  if (!take(n, &flag_prop, mem__ff_b_smooth_local_tau__flag_prop)) return failed(__LINE__);
  return 1;
}

// Each iteration reads the values of the iteration before (U_smooth_prev)
// and changes only the cells it puts on the next front, so after it the
// two arrays differ only at those cells: they alone are copied across and
// unflagged, instead of every cell at every iteration.
int propagate_tau_limit() {
  int32_t front = nFCV;
  for (int32_t i = 0; i < nFCV; ++i) prop[i] = i;
  copy_paged(U_smooth, U_smooth_prev);
  std::fill(flag_prop, flag_prop + std::max(nFCV, 0), 0);
  int iterations = 0;
  while (front > 0 && iterations < kMaxLimitIterations) {
    std::copy(prop, prop + front, prop_prev);
    int32_t next = 0;
    for (int32_t f = 0; f < front; ++f) {
      const int32_t c = prop_prev[f];
      const double x = 2.0 * U_smooth_prev[c];
      for_each_in_row(c, [x, &next](int32_t p) {
        if (U_smooth_prev[p] <= x) return;
        if (flag_prop[p] == 1) {
          U_smooth[p] = std::min(U_smooth[p], x);
        } else {
          U_smooth[p] = x;
          prop[next++] = p;
          flag_prop[p] = 1;
        }
      });
    }
    for (int32_t f = 0; f < next; ++f) {
      const int32_t p = prop[f];
      U_smooth_prev[p] = U_smooth[p];
      flag_prop[p] = 0;
    }
    front = next;
    ++iterations;
  }
  return iterations;
}

void smooth_local_tau(double* dt) {
  if (alloc_smooth_local_tau() == 0) return;
  for (int32_t i = 0; i < nFCV; ++i) {
    double size[3];
    pFCV[i]->brick->get_sizes(size);
    size_inverted[i] = 1.0 / size[0] + 1.0 / size[1] + 1.0 / size[2];
    U_smooth[i] = dt[i] * size_inverted[i];
  }
  // The propagation leaves U_smooth_prev equal to U_smooth.
  propagate_tau_limit();
  // Each cell's volume is read by every row that holds the cell: it is
  // found once, in the room the propagation's lists leave. Without that
  // room the cells are asked again.
  scratch_give(&prop);
  scratch_give(&prop_prev);
  scratch_give(&flag_prop);
  double* volumes = nullptr;
  take(static_cast<uint32_t>(std::max(nFCV, 0)), &volumes, mem__ff_b_smooth_local_tau__prop);
  for (int32_t i = 0; volumes != nullptr && i < nFCV; ++i) volumes[i] = pFCV[i]->get_volume();
  const auto volume_of = [volumes](int32_t j) { return volumes != nullptr ? volumes[j] : pFCV[j]->get_volume(); };
  for (int32_t i = 0; i < nFCV; ++i) {
    double weighted = 0.0, volume = 0.0;
    for_each_in_row(i, [&](int32_t j) {
      const double v = volume_of(j);
      weighted += v * U_smooth_prev[j];
      volume += v;
    });
    U_smooth[i] = weighted / volume;
  }
  scratch_give(&volumes);
  for (int32_t i = 0; i < nFCV; ++i) dt[i] = U_smooth[i] / size_inverted[i];
  free_smooth_local_tau();
}
