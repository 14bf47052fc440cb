// The finest rows walked as runs: the runs found where the rows lie back
// to back, and the sweeps and residuals along them the same bits as the
// loops through the row pointers.
#include "solver/core/multigrid/mg_row_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "solver/core/multigrid/mg_row_products.h"

namespace {

constexpr double kRelax = 1.75;

// A diagonally dominant sparse system of n rows laid as the row store lays
// them: the coefficient rows back to back in blocks that end before the
// rows in a_breaks, the column rows in blocks that end before the rows in
// j_breaks (a gap of `gap` entries after each block); with slack, row i
// laid by a capacity of i % 4 entries above its length in both stores;
// with per_row every row in a block of its own. Row i holds its own column, the rows at +-1 and +-band and now
// and then one far ahead or behind, in shuffled order (the largest column
// anywhere in the row), every ninth row more than eight entries; its own
// column first when diag_first, else at diag[i].
struct SLaidRows {
  std::vector<std::vector<double>> a_rows;
  std::vector<std::vector<int32_t>> j_rows;
  std::vector<double> a_store;
  std::vector<int32_t> j_store;
  std::vector<double*> a;
  std::vector<int32_t*> j;
  std::vector<uint16_t> len, diag;
  std::vector<double> b, inv;

  SLaidRows(uint32_t n, uint32_t band, bool diag_first, const std::vector<uint32_t>& a_breaks,
            const std::vector<uint32_t>& j_breaks, bool per_row = false, bool slack = false, uint32_t gap = 1,
            uint32_t seed = 7)
      : a_rows(n), j_rows(n), a(n), j(n), len(n), diag(n), b(n), inv(n) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
    for (uint32_t i = 0; i < n; ++i) {
      std::vector<int32_t>& cols = j_rows[i];
      const auto add = [&](int64_t k) {
        if (k >= 0 && k < int64_t{n} && std::find(cols.begin(), cols.end(), k) == cols.end())
          cols.push_back(static_cast<int32_t>(k));
      };
      add(i);
      add(int64_t{i} - 1), add(int64_t{i} + 1), add(int64_t{i} - band), add(int64_t{i} + band);
      if (random() % 5 == 0) add(random() % n);
      for (int64_t k = 2; i % 9 == 0 && k < 10; ++k) add(int64_t{i} + k);
      std::shuffle(cols.begin() + (diag_first ? 1 : 0), cols.end(), random);
      const auto own = std::find(cols.begin(), cols.end(), static_cast<int32_t>(i));
      diag[i] = static_cast<uint16_t>(own - cols.begin());
      double sum = 0.0;
      for (size_t k = 0; k < cols.size(); ++k) {
        a_rows[i].push_back(k == diag[i] ? 0.0 : coefficient(random));
        sum += std::fabs(a_rows[i].back());
      }
      a_rows[i][diag[i]] = 1.1 * sum + 0.5;
      inv[i] = 1.0 / a_rows[i][diag[i]];
      len[i] = static_cast<uint16_t>(cols.size());
      b[i] = coefficient(random);
    }
    if (per_row) {
      for (uint32_t i = 0; i < n; ++i) a[i] = a_rows[i].data(), j[i] = j_rows[i].data();
      return;
    }
    size_t entries = 0;
    for (uint32_t i = 0; i < n; ++i) entries += len[i] + (slack ? i % 4 : 0);
    a_store.resize(entries + gap * a_breaks.size());
    j_store.resize(entries + gap * j_breaks.size());
    Lay(a_rows, a_breaks, slack, gap, &a_store, &a);
    Lay(j_rows, j_breaks, slack, gap, &j_store, &j);
  }
  template <class T>
  static void Lay(const std::vector<std::vector<T>>& rows, const std::vector<uint32_t>& breaks, bool slack,
                  uint32_t gap, std::vector<T>* store, std::vector<T*>* table) {
    size_t at = 0;
    for (uint32_t i = 0; i < rows.size(); ++i) {
      if (std::find(breaks.begin(), breaks.end(), i) != breaks.end()) at += gap;
      std::copy(rows[i].begin(), rows[i].end(), store->begin() + static_cast<ptrdiff_t>(at));
      (*table)[i] = store->data() + at;
      at += rows[i].size() + (slack ? i % 4 : 0);
    }
  }
  uint32_t Rows() const { return static_cast<uint32_t>(len.size()); }
  CRowRuns Runs() const {
    CRowRuns runs;
    EXPECT_TRUE(runs.Build(a.data(), j.data(), len.data(), Rows()));
    return runs;
  }

  // The loops through the row pointers.
  double SweepB(double* x) const {
    double sum = 0.0;
    for (uint32_t i = 0; i < Rows(); ++i) {
      const double rho = b[i] - run_products<false>(0.0, a[i], j[i], len[i], x);
      x[i] += kRelax * rho / a[i][diag[i]];
      sum += rho * rho;
    }
    return sum;
  }
  double Residuals(const double* x, double* w) const {
    double sum = 0.0;
    for (uint32_t i = 0; i < Rows(); ++i) {
      const double r = b[i] - run_products<false>(0.0, a[i], j[i], len[i], x);
      w[i] = r;
      sum += r * r;
    }
    return sum;
  }
  bool FlaggedSweep(double threshold, double* x, uint8_t* flags) const {
    bool any = false;
    for (uint32_t i = 0; i < Rows(); ++i) {
      if (flags[i] == 0) continue;
      any = true;
      double q = b[i];
      for (uint32_t k = 1; k < len[i]; ++k) q -= a[i][k] * x[j[i][k]];
      const double before = q - a[i][0] * x[i];
      x[i] = q * inv[i];
      if (std::fabs(before) > threshold)
        for (uint32_t k = 1; k < len[i]; ++k) flags[j[i][k]] = 1;
      else
        flags[i] = 0;
    }
    return any;
  }
};

// A start that the sweeps change everywhere.
std::vector<double> start_x(uint32_t n) {
  std::vector<double> x(n);
  for (uint32_t i = 0; i < n; ++i) x[i] = std::sin(0.37 * i);
  return x;
}

struct SRunsCase {
  const char* name;
  std::vector<uint32_t> a_breaks, j_breaks;
  bool slack;
  uint32_t gap;
  std::vector<uint32_t> firsts;
  bool slack_kept;
};

TEST(RowRuns, FoundWhereTheCoefficientOrColumnBlocksEnd) {
  const std::vector<SRunsCase> cases = {
      {"one block each", {}, {}, false, 1, {0}, false},
      {"blocks end apart", {100}, {250}, false, 1, {0, 100, 250}, false},
      {"blocks end together, as many entries apart", {300}, {300}, false, 1, {0}, true},
      {"blocks end together, further apart than slack", {300}, {300}, false, 300, {0, 300}, false},
      {"several, the last row alone", {64, 320}, {64, 499}, false, 1, {0, 320, 499}, true},
      {"rows laid by capacity", {}, {}, true, 1, {0}, true},
      {"rows laid by capacity, blocks end apart", {100}, {250}, true, 1, {0, 100, 250}, true},
  };
  for (const SRunsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SLaidRows rows(500, 12, false, c.a_breaks, c.j_breaks, false, c.slack, c.gap);
    const CRowRuns runs = rows.Runs();
    ASSERT_EQ(runs.Count(), c.firsts.size());
    for (uint32_t r = 0; r < runs.Count(); ++r) {
      const SRowRun& run = runs.Table()[r];
      EXPECT_EQ(run.first, c.firsts[r]);
      EXPECT_EQ(run.a, rows.a[run.first]);
      EXPECT_EQ(run.j, rows.j[run.first]);
    }
    EXPECT_EQ(runs.Table()[runs.Count()].first, 500u);
    EXPECT_EQ(runs.Table()[runs.Count() + 1].first, 500u);
    EXPECT_TRUE(runs.Holds(rows.a.data(), rows.j.data(), 500));
    EXPECT_FALSE(runs.Holds(rows.a.data(), rows.j.data(), 499));
    // The entries free after each row within its run.
    ASSERT_EQ(runs.Slack() != nullptr, c.slack_kept);
    for (uint32_t i = 0; c.slack_kept && i + 1 < 500; ++i) {
      if (std::find(c.firsts.begin(), c.firsts.end(), i + 1) != c.firsts.end()) continue;
      EXPECT_EQ(runs.Slack()[i], rows.a[i + 1] - rows.a[i] - rows.len[i]) << "row " << i;
    }
  }
}

// Rows in a block each, or runs too short to pay, keep no table: the
// callers then read the row pointers.
TEST(RowRuns, RowsLaidBlockByBlockKeepNoRuns) {
  const SLaidRows own(640, 12, false, {}, {}, true);
  std::vector<uint32_t> every32, every128;
  for (uint32_t i = 32; i < 640; i += 32) every32.push_back(i);
  for (uint32_t i = 128; i < 640; i += 128) every128.push_back(i);
  const SLaidRows short_runs(640, 12, false, every32, {}), long_runs(640, 12, false, every128, {});
  CRowRuns runs;
  EXPECT_TRUE(runs.Build(long_runs.a.data(), long_runs.j.data(), long_runs.len.data(), 640));
  EXPECT_EQ(runs.Count(), 5u);
  for (const SLaidRows* rows : {&own, &short_runs}) {
    EXPECT_FALSE(runs.Build(rows->a.data(), rows->j.data(), rows->len.data(), 640));
    EXPECT_TRUE(runs.Empty());
    EXPECT_FALSE(runs.Holds(rows->a.data(), rows->j.data(), 640));
  }
  EXPECT_FALSE(runs.Build(nullptr, nullptr, nullptr, 0));
}

TEST(RowRuns, SweepsAndResidualsAlongRunsAreThePointerLoopsBits) {
  for (const int layout : {0, 1, 2}) {
    const bool split = layout != 0, slack = layout == 2;
    SCOPED_TRACE(layout == 0 ? "one run" : layout == 1 ? "several runs" : "several runs laid by capacity");
    const std::vector<uint32_t> a_breaks = split ? std::vector<uint32_t>{77, 301} : std::vector<uint32_t>{};
    const std::vector<uint32_t> j_breaks = split ? std::vector<uint32_t>{150, 301, 599} : std::vector<uint32_t>{};
    const SLaidRows rows(600, 24, false, a_breaks, j_breaks, false, slack);
    const CRowRuns runs = rows.Runs();
    std::vector<double> x = start_x(600), y = x, w(600), v(600);
    for (int sweep = 0; sweep < 3; ++sweep) {
      const double expected = rows.SweepB(x.data());
      EXPECT_EQ(sweep_b_along_runs(runs, rows.len.data(), rows.diag.data(), kRelax, y.data(), rows.b.data()),
                expected);
      ASSERT_EQ(y, x);
    }
    EXPECT_EQ(residuals_along_runs(runs, rows.len.data(), y.data(), rows.b.data(), v.data()),
              rows.Residuals(x.data(), w.data()));
    EXPECT_EQ(v, w);
    // In blocks of rows, as the solver's threads make them: blocks that
    // start inside any run and cross into the next.
    for (const uint32_t block : {1u, 7u, 100u, 600u}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << block);
      std::vector<double> u(600, -1.0);
      for (uint32_t first = 0; first < 600; first += block)
        residuals_of_rows_along_runs(runs, rows.a.data(), rows.j.data(), rows.len.data(), first,
                                     std::min(600u, first + block), y.data(), rows.b.data(), u.data());
      EXPECT_EQ(u, w);
    }

    const SLaidRows wide(600, 24, true, a_breaks, j_breaks, false, slack);
    const CRowRuns wide_runs = wide.Runs();
    x = y = start_x(600);
    std::vector<uint8_t> flags(600, 1), marks(600, 1);
    for (int sweep = 0; sweep < 4; ++sweep) {
      const bool expected = wide.FlaggedSweep(0.05, x.data(), flags.data());
      EXPECT_EQ(flagged_sweep_along_runs(wide_runs, wide.len.data(), wide.inv.data(), 0.05, y.data(), wide.b.data(),
                                         marks.data()),
                expected);
      ASSERT_EQ(y, x);
      ASSERT_EQ(marks, flags);
    }
    EXPECT_NE(std::count(flags.begin(), flags.end(), 0), 0);
  }
}

}  // namespace
