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

int propagate_tau_limit() {
  int32_t front = nFCV;
  for (int32_t i = 0; i < nFCV; ++i) prop[i] = i;
  int iterations = 0;
  while (front > 0 && iterations < kMaxLimitIterations) {
    copy_paged(U_smooth, U_smooth_prev);
    std::copy(prop, prop + front, prop_prev);
    std::fill(flag_prop, flag_prop + nFCV, 0);
    int32_t next = 0;
    for (int32_t f = 0; f < front; ++f) {
      const int32_t c = prop_prev[f];
      const double x = 2.0 * U_smooth_prev[c];
      for (uint16_t k = 0; k < kB[c]; ++k) {
        const int32_t p = jB[c][k];
        if (U_smooth_prev[p] <= x) continue;
        if (flag_prop[p] == 1) {
          U_smooth[p] = std::min(U_smooth[p], x);
        } else {
          U_smooth[p] = x;
          prop[next++] = p;
          flag_prop[p] = 1;
        }
      }
    }
    front = next;
    ++iterations;
  }
  return iterations;
}

void smooth_local_tau(double* dt) {
  if (alloc_mem_n_def_B() == 0 || alloc_smooth_local_tau() == 0) return;
  for (int32_t i = 0; i < nFCV; ++i) {
    double size[3];
    pFCV[i]->brick->get_sizes(size);
    size_inverted[i] = 1.0 / size[0] + 1.0 / size[1] + 1.0 / size[2];
    U_smooth[i] = dt[i] * size_inverted[i];
  }
  propagate_tau_limit();
  copy_paged(U_smooth, U_smooth_prev);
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
    for (uint16_t k = 0; k < kB[i]; ++k) {
      const double v = volume_of(jB[i][k]);
      weighted += v * U_smooth_prev[jB[i][k]];
      volume += v;
    }
    U_smooth[i] = weighted / volume;
  }
  scratch_give(&volumes);
  for (int32_t i = 0; i < nFCV; ++i) dt[i] = U_smooth[i] / size_inverted[i];
  free_smooth_local_tau();
}
