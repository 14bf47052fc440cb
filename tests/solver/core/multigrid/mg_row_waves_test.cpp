// Sweeps of a sparse matrix run wave by wave on several threads: every row
// sees the earlier rows it is coupled to done and the later ones not yet
// started, so the flagged sweep of the pressure solve gives the bits of the
// ordered sweep at any thread count.
#include "solver/core/multigrid/mg_row_waves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A row's entries, its diagonal first, as the finest pressure rows hold
// them.
struct SMatrix {
  std::vector<std::vector<int32_t>> cols;
  std::vector<std::vector<double>> a;

  uint32_t size() const { return static_cast<uint32_t>(cols.size()); }
  uint32_t Row(uint32_t i, const int32_t** c) const {
    *c = cols[i].data();
    return static_cast<uint32_t>(cols[i].size());
  }
};

// Rows of 1 to 9 entries: near neighbours on either side, a few far ones,
// the structure not symmetric, some rows alone.
SMatrix irregular_matrix(uint32_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> count(0, 8), near(-40, 40), far(0, static_cast<int>(n) - 1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  SMatrix m;
  m.cols.resize(n);
  m.a.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    m.cols[i].push_back(static_cast<int32_t>(i));
    m.a[i].push_back(0.0);
    const int entries = i % 97 == 0 ? 0 : count(random);
    double off = 0.0;
    for (int e = 0; e < entries; ++e) {
      const int c = e % 3 == 2 ? far(random) : static_cast<int>(i) + near(random);
      if (c < 0 || c >= static_cast<int>(n) || c == static_cast<int>(i)) continue;
      m.cols[i].push_back(c);
      m.a[i].push_back(value(random));
      off += std::fabs(m.a[i].back());
    }
    m.a[i][0] = 1.0 + off;
  }
  return m;
}

CRowWaves waves_of(const SMatrix& m) {
  CRowWaves waves;
  waves.Build(m.size(), [&m](uint32_t i, const int32_t** c) { return m.Row(i, c); });
  return waves;
}

// The outcome of flagged sweeps: the values, the flags and, per sweep,
// whether any row was still flagged.
struct SOutcome {
  std::vector<double> x;
  std::vector<uint8_t> flags;
  std::vector<bool> any;
};

// One row of the flagged sweep: x_i from the row without its diagonal,
// the row's columns flagged when its residual before exceeded the
// threshold, else the row taken out. Returns false for a row not flagged.
template <class Flag>
bool relax_flagged(const SMatrix& m, uint32_t i, const std::vector<double>& b, double threshold, double* x,
                   uint8_t* flags, Flag flag) {
  if (flags[i] == 0) return false;
  double q = b[i];
  for (size_t k = 1; k < m.cols[i].size(); ++k) q -= m.a[i][k] * x[m.cols[i][k]];
  const double before = q - m.a[i][0] * x[i];
  x[i] = q / m.a[i][0];
  if (std::fabs(before) > threshold)
    for (size_t k = 1; k < m.cols[i].size(); ++k) flag(&flags[m.cols[i][k]]);
  else
    flags[i] = 0;
  return true;
}

SOutcome ordered_sweeps(const SMatrix& m, const std::vector<double>& b, double threshold, int sweeps) {
  SOutcome out{std::vector<double>(m.size(), 0.0), std::vector<uint8_t>(m.size(), 1), {}};
  for (int s = 0; s < sweeps; ++s) {
    bool any = false;
    for (uint32_t i = 0; i < m.size(); ++i)
      any = relax_flagged(m, i, b, threshold, out.x.data(), out.flags.data(), [](uint8_t* f) { *f = 1; }) || any;
    out.any.push_back(any);
  }
  return out;
}

SOutcome wave_sweeps(const SMatrix& m, const CRowWaves& waves, int threads, const std::vector<double>& b,
                     double threshold, int sweeps) {
  SOutcome out{std::vector<double>(m.size(), 0.0), std::vector<uint8_t>(m.size(), 1), {}};
  for (int s = 0; s < sweeps; ++s) {
    std::atomic<bool> any{false};
    waves.Run(threads, [&](const uint32_t* rows, uint32_t count) {
      bool some = false;
      for (uint32_t k = 0; k < count; ++k)
        some = relax_flagged(m, rows[k], b, threshold, out.x.data(), out.flags.data(),
                             [](uint8_t* f) { std::atomic_ref<uint8_t>(*f).store(1, std::memory_order_relaxed); }) ||
               some;
      if (some) any.store(true, std::memory_order_relaxed);
    });
    out.any.push_back(any.load());
  }
  return out;
}

TEST(MgRowWaves, FlaggedSweepsGiveTheOrderedSweepsBitsAtAnyThreadCount) {
  for (const uint32_t n : {1u, 2u, 37u, 3001u}) {
    const SMatrix m = irregular_matrix(n, 7 + n);
    std::vector<double> b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = std::sin(0.37 * i) + 0.01 * (i % 13);
    // A threshold that takes some rows out in each sweep and keeps others.
    const double threshold = 0.02;
    const SOutcome ordered = ordered_sweeps(m, b, threshold, 6);
    const CRowWaves waves = waves_of(m);
    ASSERT_EQ(waves.rows(), n);
    for (const int threads : {1, 2, 8}) {
      for (int round = 0; round < 5; ++round) {
        const SOutcome run = wave_sweeps(m, waves, threads, b, threshold, 6);
        ASSERT_EQ(run.any, ordered.any) << n << " rows, " << threads << " threads";
        ASSERT_EQ(run.flags, ordered.flags) << n << " rows, " << threads << " threads";
        ASSERT_EQ(0, std::memcmp(run.x.data(), ordered.x.data(), n * sizeof(double)))
            << n << " rows, " << threads << " threads";
      }
    }
  }
}

// Run on 8 threads, each row finds the earlier rows coupled to it (either
// way) done and the later ones not started; every row runs once.
TEST(MgRowWaves, EachRowRunsAfterItsEarlierAndBeforeItsLaterCoupledRows) {
  const uint32_t n = 5000;
  const SMatrix m = irregular_matrix(n, 3);
  std::vector<std::vector<uint32_t>> coupled(n);
  for (uint32_t i = 0; i < n; ++i)
    for (size_t k = 1; k < m.cols[i].size(); ++k) {
      const uint32_t c = static_cast<uint32_t>(m.cols[i][k]);
      coupled[i].push_back(c);
      coupled[c].push_back(i);
    }
  const CRowWaves waves = waves_of(m);
  EXPECT_GT(waves.waves(), 1u);
  EXPECT_LT(waves.waves(), n / 4) << "the rows should share waves";
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> runs(n);
    std::atomic<int> wrong{0};
    waves.Run(8, [&](const uint32_t* rows, uint32_t count) {
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = rows[k];
        for (const uint32_t c : coupled[i])
          if ((runs[c].load() != 0) != (c < i)) wrong.fetch_add(1);
        runs[i].fetch_add(1);
      }
    });
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << "row " << i;
  }
}

}  // namespace
