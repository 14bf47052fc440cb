#include "solver/core/multigrid/mg_row_runs.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "solver/core/multigrid/mg_row_products.h"

void CRowRuns::Clear() {
  runs_.clear();
  count_ = rows_ = 0;
  a_ = nullptr;
  j_ = nullptr;
}

bool CRowRuns::Build(double* const* a, int32_t* const* j, const uint16_t* len, uint32_t n) {
  Clear();
  if (n == 0) return false;
  const uint64_t most = uint64_t{n} / kRowsPerRunMin + 1;
  try {
    const double* next_a = nullptr;
    const int32_t* next_j = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      if (i == 0 || a[i] != next_a || j[i] != next_j) {
        if (runs_.size() == most) {
          runs_.clear();
          return false;
        }
        runs_.push_back({i, a[i], j[i]});
      }
      next_a = a[i] + len[i];
      next_j = j[i] + len[i];
    }
    count_ = static_cast<uint32_t>(runs_.size());
    runs_.push_back({n, nullptr, nullptr});
    runs_.push_back({n, nullptr, nullptr});
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  rows_ = n;
  a_ = a;
  j_ = j;
  return true;
}

namespace {

[[gnu::always_inline]] inline double row_residual(const SRunCursor& c, uint32_t i, uint32_t n_i, const double* x, const double* b) {
  return b[i] - run_products<false>(0.0, c.a, c.j, n_i, x);
}

// A row of structure B relaxed; adds its squared rho onto *sum.
struct SRelaxB {
  const uint16_t* diag;
  double relax;
  double* x;
  const double* b;
  double sum = 0.0;

  [[gnu::always_inline]] void operator()(uint32_t i, const double* a, const int32_t* j, uint32_t n_i) {
    const double rho = b[i] - run_products<false>(0.0, a, j, n_i, x);
    x[i] += relax * rho / a[diag[i]];
    sum += rho * rho;
  }
};

// A flagged wide row relaxed through its reciprocal diagonal.
struct SRelaxFlagged {
  const double* inv;
  double threshold;
  double* x;
  const double* b;
  uint8_t* flags;
  bool any = false;

  [[gnu::always_inline]] void operator()(uint32_t i, const double* a, const int32_t* j, uint32_t n_i) {
    if (flags[i] == 0) return;
    any = true;
    double q = b[i];
#pragma GCC unroll 4
    for (uint32_t k = 1; k < n_i; ++k) q -= a[k] * x[j[k]];
    const double before = q - a[0] * x[i];
    x[i] = q * inv[i];
    if (std::fabs(before) > threshold) {
#pragma GCC unroll 4
      for (uint32_t k = 1; k < n_i; ++k) flags[j[k]] = 1;
    } else {
      flags[i] = 0;
    }
  }
};

template <class Row>
void sweep(const CRowRuns& runs, const uint16_t* len, Row& row) {
  SRunCursor s(runs.Table());
  for (uint32_t i = 0; i < runs.Rows(); ++i) {
    const uint32_t n_i = len[i];
    row(i, s.a, s.j, n_i);
    s.Pass(i, n_i);
  }
}

}  // namespace

double sweep_b_along_runs(const CRowRuns& runs, const uint16_t* len, const uint16_t* diag, double relax, double* x,
                          const double* b) {
  SRelaxB row{diag, relax, x, b};
  sweep(runs, len, row);
  return row.sum;
}

double residuals_along_runs(const CRowRuns& runs, const uint16_t* len, const double* x, const double* b, double* w) {
  SRunCursor c(runs.Table());
  double sum = 0.0;
  for (uint32_t i = 0; i < runs.Rows(); ++i) {
    const uint32_t n_i = len[i];
    const double r = row_residual(c, i, n_i, x, b);
    w[i] = r;
    sum += r * r;
    c.Pass(i, n_i);
  }
  return sum;
}

void residuals_of_rows_along_runs(const CRowRuns& runs, double* const* a, int32_t* const* j, const uint16_t* len,
                                  uint32_t first, uint32_t end, const double* x, const double* b, double* w) {
  if (first >= end) return;
  const SRowRun* table = runs.Table();
  // The run holding row `first`: the last one that starts at or before it.
  const SRowRun* run = std::upper_bound(table, table + runs.Count(), first,
                                        [](uint32_t row, const SRowRun& r) { return row < r.first; }) -
                       1;
  SRunCursor c(run, a[first], j[first]);
  for (uint32_t i = first; i < end; ++i) {
    const uint32_t n_i = len[i];
    w[i] = row_residual(c, i, n_i, x, b);
    c.Pass(i, n_i);
  }
}

bool flagged_sweep_along_runs(const CRowRuns& runs, const uint16_t* len, const double* inv, double threshold,
                              double* x, const double* b, uint8_t* flags) {
  SRelaxFlagged row{inv, threshold, x, b, flags};
  sweep(runs, len, row);
  return row.any;
}
