#include "solver/core/multigrid/mg_row_runs.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "solver/core/multigrid/mg_row_products.h"

void CRowRuns::Clear() {
  runs_.clear();
  slack_.clear();
  slack_used_ = false;
  count_ = rows_ = 0;
  a_ = nullptr;
  j_ = nullptr;
}

namespace {

// The entries from the end of a row to the start of the next, by their
// addresses (the next may lie in another block); -1 when the next starts
// before the end or not a whole number of entries after it.
template <class T>
int64_t entries_between(const T* end, const T* next) {
  const auto from = reinterpret_cast<uintptr_t>(end), to = reinterpret_cast<uintptr_t>(next);
  if (to < from || (to - from) % sizeof(T) != 0) return -1;
  return static_cast<int64_t>(std::min<uintptr_t>((to - from) / sizeof(T), INT64_MAX));
}

}  // namespace

bool CRowRuns::Build(double* const* a, int32_t* const* j, const uint16_t* len, uint32_t n) {
  Clear();
  if (n == 0) return false;
  const uint64_t most = uint64_t{n} / kRowsPerRunMin + 1;
  try {
    for (uint32_t i = 0; i < n; ++i) {
      // Row i continues the run when it starts a few entries after the
      // row before ends, as many in both stores.
      const int64_t gap = i == 0 ? -1 : entries_between(a[i - 1] + len[i - 1], a[i]);
      if (gap < 0 || gap > UINT8_MAX || entries_between(j[i - 1] + len[i - 1], j[i]) != gap) {
        if (runs_.size() == most) {
          Clear();
          return false;
        }
        runs_.push_back({i, a[i], j[i]});
      } else if (gap > 0) {
        // The slack bytes are made at the first gap: rows laid without
        // gaps keep none.
        if (!slack_used_) slack_.assign(n, 0);
        slack_[i - 1] = static_cast<uint8_t>(gap);
        slack_used_ = true;
      }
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

// The entries a row spans along its run: its length, with or without the
// slack after it.
struct SNoSlack {
  uint32_t operator()(uint32_t, uint32_t n) const { return n; }
};
struct SSlack {
  const uint8_t* slack;
  uint32_t operator()(uint32_t i, uint32_t n) const { return n + slack[i]; }
};

template <class Span, class Row>
void sweep_spans(const CRowRuns& runs, const uint16_t* len, Span span, Row& row) {
  const SRowRun* table = runs.Table();
  for (uint32_t r = 0; r < runs.Count(); ++r) {
    const double* a = table[r].a;
    const int32_t* j = table[r].j;
    const uint32_t end = table[r + 1].first;
    for (uint32_t i = table[r].first; i < end; ++i) {
      const uint32_t n_i = len[i];
      row(i, a, j, n_i);
      const uint32_t step = span(i, n_i);
      a += step;
      j += step;
    }
  }
}

// row(i, a, j, n_i) for every row in order along the runs.
template <class Row>
void sweep(const CRowRuns& runs, const uint16_t* len, Row& row) {
  if (runs.Slack() != nullptr)
    sweep_spans(runs, len, SSlack{runs.Slack()}, row);
  else
    sweep_spans(runs, len, SNoSlack{}, row);
}

// The residual of a row into w.
struct SResidual {
  const double* x;
  const double* b;
  double* w;
  double sum = 0.0;

  [[gnu::always_inline]] void operator()(uint32_t i, const double* a, const int32_t* j, uint32_t n_i) {
    const double r = b[i] - run_products<false>(0.0, a, j, n_i, x);
    w[i] = r;
    sum += r * r;
  }
};

}  // namespace

double sweep_b_along_runs(const CRowRuns& runs, const uint16_t* len, const uint16_t* diag, double relax, double* x,
                          const double* b) {
  SRelaxB row{diag, relax, x, b};
  sweep(runs, len, row);
  return row.sum;
}

double residuals_along_runs(const CRowRuns& runs, const uint16_t* len, const double* x, const double* b, double* w) {
  SResidual row{x, b, w};
  sweep(runs, len, row);
  return row.sum;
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
  const uint8_t* slack = runs.Slack();
  for (uint32_t i = first; i < end; ++i) {
    const uint32_t n_i = len[i];
    w[i] = b[i] - run_products<false>(0.0, c.a, c.j, n_i, x);
    c.Pass(i, slack != nullptr ? n_i + slack[i] : n_i);
  }
}

bool flagged_sweep_along_runs(const CRowRuns& runs, const uint16_t* len, const double* inv, double threshold,
                              double* x, const double* b, uint8_t* flags) {
  SRelaxFlagged row{inv, threshold, x, b, flags};
  sweep(runs, len, row);
  return row.any;
}
