// The rows' schedule of the threaded Gauss-Seidel sweeps: the levels keep
// every coupled pair (either way) in row order, a column outside the rows
// is refused, and sweeps by the schedule give the serial sweep's bits on
// any thread count, also when the schedule runs on the calling thread alone
// (from inside another loop).
#include "solver/core/multigrid/mg_row_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/runtime/c_threads.h"

namespace {

// A sparse pattern with its values: row i's columns and entries, the
// diagonal first.
struct SPattern {
  std::vector<std::vector<int32_t>> cols;
  std::vector<std::vector<double>> vals;
  std::vector<const int32_t*> col_ptr;
  std::vector<uint16_t> len;

  uint32_t Rows() const { return static_cast<uint32_t>(cols.size()); }
  void Seal() {
    col_ptr.clear();
    len.clear();
    for (const auto& c : cols) {
      col_ptr.push_back(c.data());
      len.push_back(static_cast<uint16_t>(c.size()));
    }
  }
};

SPattern from_columns(std::vector<std::vector<int32_t>> cols) {
  SPattern p;
  p.cols = std::move(cols);
  for (const auto& c : p.cols) p.vals.emplace_back(c.size(), 1.0);
  p.Seal();
  return p;
}

// Rows of a banded, unsymmetric pattern: neighbours near the row (as cells
// of a flow order are) and now and then one far away, either side.
SPattern random_pattern(uint32_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> near(-40, 40), count(1, 9);
  std::uniform_int_distribution<uint32_t> far(0, n - 1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  SPattern p;
  p.cols.resize(n);
  p.vals.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    p.cols[i].push_back(static_cast<int32_t>(i));
    p.vals[i].push_back(12.0 + value(gen));
    const int extra = count(gen);
    for (int k = 0; k < extra; ++k) {
      int32_t j = static_cast<int32_t>(i) + near(gen);
      if (k == 0 && gen() % 16 == 0) j = static_cast<int32_t>(far(gen));
      if (j < 0 || j >= static_cast<int32_t>(n) || j == static_cast<int32_t>(i)) continue;
      p.cols[i].push_back(j);
      p.vals[i].push_back(value(gen));
    }
  }
  p.Seal();
  return p;
}

// One over-relaxed Gauss-Seidel row, as the solver's structure-B sweep
// makes it; returns the row's residual before.
double relax_row(const SPattern& p, uint32_t i, double* x, const double* b) {
  double s = 0.0;
  for (size_t k = 0; k < p.cols[i].size(); ++k) s += p.vals[i][k] * x[p.cols[i][k]];
  const double rho = b[i] - s;
  x[i] += 1.75 * rho / p.vals[i][0];
  return rho;
}

std::vector<double> serial_sweeps(const SPattern& p, const std::vector<double>& b, int sweeps) {
  std::vector<double> x(p.Rows(), 0.0);
  for (int s = 0; s < sweeps; ++s)
    for (uint32_t i = 0; i < p.Rows(); ++i) relax_row(p, i, x.data(), b.data());
  return x;
}

std::vector<double> scheduled_sweeps(CRowSchedule& schedule, int threads, const SPattern& p,
                                     const std::vector<double>& b, int sweeps) {
  std::vector<double> x(p.Rows(), 0.0);
  for (int s = 0; s < sweeps; ++s) schedule.Run(threads, [&](uint32_t i) { relax_row(p, i, x.data(), b.data()); });
  return x;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The order in which one thread visits the rows by the schedule.
std::vector<uint32_t> visit_order(CRowSchedule& schedule) {
  std::vector<uint32_t> order;
  schedule.Run(1, [&](uint32_t i) { order.push_back(i); });
  return order;
}

TEST(RowSchedule, LevelsKeepCoupledRowsInRowOrder) {
  const struct {
    const char* name;
    std::vector<std::vector<int32_t>> cols;
    uint32_t levels;
  } cases[] = {
      {"diagonal only: one level", {{0}, {1}, {2}, {3}}, 1},
      {"a chain: every row after the one before", {{0, 1}, {1, 0, 2}, {2, 1, 3}, {3, 2}}, 4},
      // Row 0 reads row 2, which reads nothing: row 2 must not change before
      // row 0 has read it.
      {"a row read only by an earlier row", {{0, 2}, {1}, {2}}, 2},
      {"two chains side by side", {{0}, {1}, {2, 0}, {3, 1}, {4, 2}, {5, 3}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SPattern p = from_columns(c.cols);
    CRowSchedule schedule;
    ASSERT_TRUE(schedule.Build(p.Rows(), p.col_ptr.data(), p.len.data(), 1));
    EXPECT_EQ(schedule.Levels(), c.levels);
    // Whatever the order, a row comes after every earlier row it is coupled
    // with either way.
    const std::vector<uint32_t> order = visit_order(schedule);
    ASSERT_EQ(order.size(), p.Rows());
    std::vector<uint32_t> place(p.Rows());
    for (uint32_t k = 0; k < order.size(); ++k) place[order[k]] = k;
    for (uint32_t i = 0; i < p.Rows(); ++i)
      for (const int32_t j : p.cols[i]) {
        const uint32_t u = static_cast<uint32_t>(j);
        if (u == i) continue;
        EXPECT_LT(place[std::min(u, i)], place[std::max(u, i)]) << i << " and " << j;
      }
  }
}

TEST(RowSchedule, AColumnOutsideTheRowsIsRefused) {
  for (const int32_t bad : {-1, 3, 1000}) {
    SCOPED_TRACE(bad);
    const SPattern p = from_columns({{0}, {1, bad}, {2}});
    CRowSchedule schedule;
    EXPECT_FALSE(schedule.Build(p.Rows(), p.col_ptr.data(), p.len.data(), 4));
    EXPECT_TRUE(schedule.Empty());
  }
}

TEST(RowSchedule, SweepsGiveTheSerialBitsOnAnyThreadCount) {
  const uint32_t n = 20000;
  const SPattern p = random_pattern(n, 7);
  std::vector<double> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = std::sin(0.37 * i) + (i % 97 == 0 ? 5.0 : 0.0);
  const std::vector<double> serial = serial_sweeps(p, b, 5);
  // The schedule of 8 threads also on fewer: the chunks of the threads
  // that do not come are taken by those that do.
  const struct {
    int schedule, pool;
  } cases[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {8, 3}, {16, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "schedule of " << c.schedule << " threads, pool of " << c.pool);
    CRowSchedule schedule;
    ASSERT_TRUE(schedule.Build(n, p.col_ptr.data(), p.len.data(), c.schedule));
    EXPECT_GT(schedule.Levels(), 1u);
    // Several rounds: a wrong wait shows only now and then.
    for (int round = 0; round < 4; ++round) EXPECT_TRUE(same_bits(scheduled_sweeps(schedule, c.pool, p, b, 5), serial));
  }
}

TEST(RowSchedule, ASweepFromInsideAnotherLoopRunsWholeOnItsThread) {
  const uint32_t n = 3000;
  const SPattern p = random_pattern(n, 11);
  const std::vector<double> b(n, 1.0);
  const std::vector<double> serial = serial_sweeps(p, b, 3);
  CRowSchedule schedule;
  ASSERT_TRUE(schedule.Build(n, p.col_ptr.data(), p.len.data(), 8));
  // Item 0 sweeps from inside the loop (on whichever thread takes it);
  // item 1 has nothing to do.
  std::vector<double> result;
  parallel_loop(2, 2, 1, [&](int64_t k) {
    if (k == 0) result = scheduled_sweeps(schedule, 8, p, b, 3);
  });
  EXPECT_TRUE(same_bits(result, serial));
}

}  // namespace

namespace {

// The forms a run of sweeps takes when each serial sweep costs `serial` ns
// a row and each threaded one `threaded`: 'S' or 'T' per sweep.
std::string forms_taken(CSweepForm& form, int threads, int sweeps, int64_t serial, int64_t threaded) {
  std::string taken;
  for (int k = 0; k < sweeps; ++k) {
    const bool t = form.Threaded(threads);
    taken += t ? 'T' : 'S';
    form.Record((t ? threaded : serial) * 1000, 1000);
  }
  return taken;
}

TEST(SweepForm, TheFasterFormRunsAndTheOtherIsTriedNowAndThen) {
  const int n = 2 * static_cast<int>(CSweepForm::kProbeEvery);
  CSweepForm form;
  // One thread: always serial, nothing measured.
  EXPECT_EQ(forms_taken(form, 1, 5, 10, 1), "SSSSS");
  EXPECT_EQ(form.SerialRowNs(), 0.0);
  // Each form once, then the faster, the other at every kProbeEvery-th sweep.
  const std::string threaded_wins = forms_taken(form, 8, n, 10, 4);
  EXPECT_EQ(threaded_wins.substr(0, 2), "ST");
  for (int k = 2; k < n; ++k)
    EXPECT_EQ(threaded_wins[static_cast<size_t>(k)], (k + 1) % CSweepForm::kProbeEvery == 0 ? 'S' : 'T') << k;
  // The load changes: the threaded form becomes slower and is left within
  // a few sweeps, tried again now and then.
  const std::string serial_wins = forms_taken(form, 8, n, 10, 40);
  EXPECT_LE(serial_wins.find_first_not_of('T'), 3u);
  EXPECT_LE(std::count(serial_wins.begin(), serial_wins.end(), 'T'), 3 + 2);
  EXPECT_EQ(serial_wins.substr(serial_wins.size() - 5, 4), "SSSS");
  // Another thread count starts again.
  EXPECT_EQ(forms_taken(form, 4, 2, 10, 40), "ST");
}

}  // namespace
