// A channel of fluid cells for the multigrid tests: the Laplacian of an
// n x cross x cross box on structure B, held at 100 and 0 one cell beyond
// its x ends, and the distance of a solution from the linear profile
// between those values.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/numbered_box.h"

namespace coretest {

// Fills MatB (allocated over structure B) and the right-hand side.
inline void fill_channel_laplacian(NumberedBox& box, int32_t n, int32_t cross, std::vector<double>* rhs) {
  rhs->assign(static_cast<size_t>(nFCV), 0.0);
  for (int32_t k = 0; k < cross; ++k)
    for (int32_t j = 0; j < cross; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t c = box.id(i, j, k);
        const int ends = (i == 0) + (i == n - 1);
        for (uint16_t e = 0; e < kB[c]; ++e) MatB[c][e] = e == kDB[c] ? double(kB[c] - 1 + ends) : -1.0;
        if (i == 0) (*rhs)[c] += 100.0;
      }
}

inline double channel_exact(int32_t n, int32_t i) { return 100.0 * (n - i) / (n + 1); }

// The largest distance of p from the linear profile over the x layers from `from` on.
inline double channel_profile_error(NumberedBox& box, int32_t n, int32_t cross, const std::vector<double>& p,
                                    int32_t from = 0) {
  double worst = 0.0;
  for (int32_t i = from; i < n; ++i)
    for (int32_t k = 0; k < cross; ++k)
      for (int32_t j = 0; j < cross; ++j) worst = std::max(worst, std::fabs(p[box.id(i, j, k)] - channel_exact(n, i)));
  return worst;
}

}  // namespace coretest
