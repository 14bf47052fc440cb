// The pressure multigrid solve on channels of fluid cells held at 100 Pa
// and 0 Pa beyond their x ends: the exact linear profile, the growth of
// the finest visits with the mesh, both fine operators, stops and release.
#include "solver/core/multigrid/ff_mg_dvgr_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/settings/run_slots.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/mg_channel.h"
#include "solver/core/numbered_box.h"
#include "solver/core/refined_cells.h"
#include "solver/dll/solver_warnings.h"
#include "support/thread_count.h"

namespace {

using coretest::NumberedBox;

int32_t polls_left = -1;
int32_t polls_made = 0;
int stop_after_polls() {
  ++polls_made;
  return polls_left-- == 0 ? 2 : 0;
}

class MgDvgrSolveTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
  }
  void TearDown() override {
    // The channel and its levels were made before a test switched the
    // tracking on: released while it is on, they would take the tracked
    // byte count below zero.
    MemTrackingSwitch.store(0);
    mesh_set_pause_poll(nullptr);
    MG_dvgr_solve(&set_, low_, finest_, state_, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr);
    MG_make_level_matrices(low_, finest_, state_, MG_RELEASE, nullptr, nullptr, nullptr, &set_, set_.mgas,
                           set_.j_imposed, false);
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    box_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }

  // An n x 8 x 8 channel: the pressure Laplacian on structure B with the
  // two end values one cell beyond the x ends; its levels and coefficients.
  void Channel(int32_t n, int32_t cross = 8, int32_t ff_plane = -1) {
    n_ = n;
    cross_ = cross;
    box_ = std::make_unique<NumberedBox>(n, cross, cross, ff_plane);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    coretest::fill_channel_laplacian(*box_, n, cross, &rhs_);
    low_ = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, jB, kB, &set_);
    ASSERT_GT(low_, 0);
    ASSERT_EQ(MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, MatB, kB, kDB, &set_, set_.mgas,
                                     set_.j_imposed, false),
              1);
  }
  int SolveB(double tolerance, double second_tolerance = 1.0) {
    x_.assign(static_cast<size_t>(nFCV), 0.0);
    const double tol[] = {tolerance, second_tolerance};
    return MG_dvgr_solve(&set_, low_, finest_, state_, 2, {1, nullptr, nullptr, nullptr}, x_.data(), rhs_.data(),
                         tol, &res0_, &res_);
  }
  // The level coefficients made anew after a test edited MatB.
  void Restrict() {
    for (uint8_t& s : state_)
      if (s == MG_LEVEL_COEFFICIENTS) s = MG_LEVEL_STRUCTURE;
    ASSERT_EQ(MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, MatB, kB, kDB, &set_, set_.mgas,
                                     set_.j_imposed, false),
              1);
  }
  // |b - MatB x| of the solution.
  double ResidualNorm(const std::vector<double>& b) const {
    double r2 = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      double r = b[i];
      for (uint16_t e = 0; e < kB[i]; ++e) r -= MatB[i][e] * x_[jB[i][e]];
      r2 += r * r;
    }
    return std::sqrt(r2);
  }
  // The largest gap between b - A x over the given rows and the residual
  // that the fallback left in the caller's rhs.
  double ResidualGap(double* const* a, int32_t* const* columns, const uint16_t* lengths, const std::vector<double>& x,
                     const std::vector<double>& b) const {
    double worst = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      double r = b[i];
      for (uint16_t e = 0; e < lengths[i]; ++e) r -= a[i][e] * x[columns[i][e]];
      worst = std::max(worst, std::fabs(r - rhs_[i]));
    }
    return worst;
  }
  // A clean fixture for the next case of a table.
  void NextCase() {
    TearDown();
    SetUp();
    low_ = 1;
    finest_ = 31;
    set_ = MGLevelSet{};
    for (uint8_t& s : state_) s = 0;
  }
  // MatB's rows as the wide operator of mode 0, the diagonal first; they
  // outlive MatB.
  SMgFineOperator Wide() {
    wide_c_.assign(static_cast<size_t>(nFCV), {});
    wide_j_.assign(static_cast<size_t>(nFCV), {});
    wide_rows_.clear(), wide_cols_.clear(), wide_kcc_.clear();
    for (int32_t i = 0; i < nFCV; ++i) {
      wide_c_[i].push_back(MatB[i][kDB[i]]);
      wide_j_[i].push_back(i);
      for (uint16_t e = 0; e < kB[i]; ++e)
        if (e != kDB[i]) {
          wide_c_[i].push_back(MatB[i][e]);
          wide_j_[i].push_back(jB[i][e]);
        }
      wide_rows_.push_back(wide_c_[i].data());
      wide_cols_.push_back(wide_j_[i].data());
      wide_kcc_.push_back(kB[i]);
    }
    return {0, wide_rows_.data(), wide_cols_.data(), wide_kcc_.data()};
  }
  // The wide operator with rows longer than structure B's: every row of
  // MatB (diagonal first) joined by the cells two steps away, each coupled
  // by -0.05, the diagonal raised by as much. Interior rows of a channel
  // hold 25 entries, boundary rows fewer, so that rows of every length from
  // 4 on run. The levels are made and restricted from these rows.
  SMgFineOperator WideWithSecondRing() {
    Wide();
    for (int32_t i = 0; i < nFCV; ++i) {
      std::vector<int32_t> ring;
      for (uint16_t e = 0; e < kB[i]; ++e)
        for (uint16_t f = 0; f < kB[jB[i][e]]; ++f) ring.push_back(jB[jB[i][e]][f]);
      std::sort(ring.begin(), ring.end());
      ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
      for (int32_t c : ring) {
        if (std::find(wide_j_[i].begin(), wide_j_[i].end(), c) != wide_j_[i].end()) continue;
        wide_j_[i].push_back(c);
        wide_c_[i].push_back(-0.05);
        wide_c_[i][0] += 0.05;
      }
      wide_rows_[i] = wide_c_[i].data();
      wide_cols_[i] = wide_j_[i].data();
      wide_kcc_[i] = static_cast<uint16_t>(wide_c_[i].size());
    }
    wide_diag_.assign(static_cast<size_t>(nFCV), 0);
    return {0, wide_rows_.data(), wide_cols_.data(), wide_kcc_.data()};
  }
  // The wide operator of Wide() laid as the step lays its rows: by a
  // capacity of up to two entries above each row's length, the coefficient
  // rows in blocks that end at a third and two thirds of the rows, the
  // column rows in blocks that end at half of them.
  SMgFineOperator WideLaidBackToBack() {
    Wide();
    const size_t n = static_cast<size_t>(nFCV);
    size_t entries = 0;
    for (uint16_t l : wide_kcc_) entries += l;
    wide_a_store_.assign(entries + 2 * n + 2, 0.0);
    wide_j_store_.assign(entries + 2 * n + 1, 0);
    for (size_t i = 0, at_a = 0, at_j = 0; i < n; ++i) {
      if (i == n / 3 || i == 2 * n / 3) ++at_a;
      if (i == n / 2) ++at_j;
      std::copy(wide_c_[i].begin(), wide_c_[i].end(), wide_a_store_.begin() + static_cast<ptrdiff_t>(at_a));
      std::copy(wide_j_[i].begin(), wide_j_[i].end(), wide_j_store_.begin() + static_cast<ptrdiff_t>(at_j));
      wide_rows_[i] = wide_a_store_.data() + at_a;
      wide_cols_[i] = wide_j_store_.data() + at_j;
      at_a += wide_c_[i].size() + i % 3;
      at_j += wide_j_[i].size() + i % 3;
    }
    return {0, wide_rows_.data(), wide_cols_.data(), wide_kcc_.data()};
  }
  // The first value of every fluid cell, where mode 0 leaves its answer.
  static std::vector<double> CellValues() {
    std::vector<double> p(static_cast<size_t>(nFCV));
    for (int32_t i = 0; i < nFCV; ++i) p[i] = pFCV[i]->U[0];
    return p;
  }
  // What a solve gave: the answer, both residuals and the level visits.
  struct SRun {
    std::vector<double> x;
    double res0, res;
    int visits;
  };
  // Solves the channel set up with a source, by the wide operator or by
  // structure B, to 1e-7.
  SRun SolveToTolerance(bool wide, bool laid = false) {
    SRun run{};
    if (wide) {
      const double tol[] = {1e-7};
      run.visits = MG_dvgr_solve(&set_, low_, finest_, state_, 2, laid ? WideLaidBackToBack() : Wide(), nullptr,
                                 rhs_.data(), tol, &res0_, &res_);
      run.x = CellValues();
    } else {
      run.visits = SolveB(1e-7);
      run.x = x_;
    }
    run.res0 = res0_, run.res = res_;
    return run;
  }
  // Runs `solve` (which gives a run's answer and visits) with the subdomain
  // count at `subdomains`, takes the residuals and makes ready for the next
  // case.
  template <class Solve>
  SRun RunWithSubdomains(int32_t subdomains, Solve&& solve) {
    const int32_t kept = nSubdom;
    nSubdom = subdomains;
    SRun run = solve();
    run.res0 = res0_, run.res = res_;
    nSubdom = kept;
    NextCase();
    return run;
  }
  static void ExpectSameBits(const SRun& a, const SRun& b) {
    EXPECT_EQ(a.visits, b.visits);
    EXPECT_EQ(a.res0, b.res0);
    EXPECT_EQ(a.res, b.res);
    EXPECT_EQ(a.x, b.x);
  }
  // The largest distance from the linear profile between the end values.
  double ProfileError(const std::vector<double>& p) { return coretest::channel_profile_error(*box_, n_, cross_, p); }

  std::unique_ptr<NumberedBox> box_;
  MGLevelSet set_{};
  uint8_t state_[MG_STATE_BYTES] = {};
  int8_t low_ = 1, finest_ = 31;
  int32_t n_ = 0, cross_ = 8;
  std::vector<double> rhs_, x_;
  std::vector<std::vector<double>> wide_c_;
  std::vector<std::vector<int32_t>> wide_j_;
  std::vector<double*> wide_rows_;
  std::vector<int32_t*> wide_cols_;
  std::vector<uint16_t> wide_kcc_, wide_diag_;
  std::vector<double> wide_a_store_;
  std::vector<int32_t> wide_j_store_;
  double res0_ = -1.0, res_ = -1.0;
};

// Every finest visit polls the calculation control once, so the polls
// count the visits of all passes.
TEST_F(MgDvgrSolveTest, ChannelProfileAndVisitsGrowSlowly) {
  int visits[2] = {};
  const int32_t lengths[] = {16, 64};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(lengths[c]);
    Channel(lengths[c]);
    mesh_set_pause_poll(stop_after_polls);
    polls_left = -1;
    polls_made = 0;
    EXPECT_GE(SolveB(1e-5), 1);
    visits[c] = polls_made;
    EXPECT_LE(ProfileError(x_), 0.05);
    EXPECT_GT(res0_, 0.0);
    EXPECT_LT(res_, 1e-4 * res0_);
    NextCase();
  }
  EXPECT_LE(visits[1], 2 * visits[0]) << visits[0] << " " << visits[1];
}

// The wide operator of mode 0 (diagonal first) with the answer in the cells.
TEST_F(MgDvgrSolveTest, WideOperatorWritesTheCells) {
  Channel(16);
  const double tol[] = {1e-5};
  const int visits = MG_dvgr_solve(&set_, low_, finest_, state_, 2, Wide(), nullptr, rhs_.data(), tol, &res0_, &res_);
  EXPECT_GE(visits, 1);
  EXPECT_LE(ProfileError(CellValues()), 0.05);
}

// The inconsistent system of a closed channel with a net source, solved on
// the wide operator of mode 0 after the restriction released MatB and
// structure B, as the pressure pass does. The fallback makes them again
// from the pressure equation, runs its minimal-residual passes, leaves the
// caller's rhs holding the residual of the cells' values and releases them
// at its end. Without a positive time step MatB cannot be made: the solve
// ends with the failure code.
TEST_F(MgDvgrSolveTest, FallbackOfTheWideOperatorRemakesMatB) {
  const struct {
    double time_step;
    int result;  // 1: at least one visit
  } cases[] = {{1.0, 1}, {0.0, MG_SOLVE_OUT_OF_MEMORY}};
  const double time_step = TimeStep;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time_step);
    Channel(16);
    for (int32_t i = 0; i < nFCV; ++i) {
      MatB[i][kDB[i]] = kB[i] - 1;
      rhs_[i] = i == 0 ? 1.0 : 0.0;
    }
    Restrict();
    const SMgFineOperator wide = Wide();
    free_MatB();
    free_kB_kDB();
    std::vector<double> densities(static_cast<size_t>(nFCV), 1.0);
    PressureDensity = densities.data();
    TimeStep = c.time_step;
    const std::vector<double> b = rhs_;
    const double tol[] = {1e-6};
    const int visits = MG_dvgr_solve(&set_, low_, finest_, state_, 2, wide, nullptr, rhs_.data(), tol, &res0_, &res_);
    PressureDensity = nullptr;
    TimeStep = time_step;
    m_free(&ncv_fix);
    const std::string log = log_text();
    EXPECT_NE(log.find("INVOKE MG_2L for PS\n"), std::string::npos);
    if (c.result != 1) {
      EXPECT_EQ(visits, c.result);
      EXPECT_NE(log.find("need a positive time step"), std::string::npos) << log;
      NextCase();
      continue;
    }
    EXPECT_GE(visits, 1);
    EXPECT_NE(log.find("tau_2L[0]="), std::string::npos) << log;
    EXPECT_EQ(MatB, nullptr);
    EXPECT_EQ(kB, nullptr);
    EXPECT_LT(ResidualGap(wide.c, wide.jc, wide.kcc, CellValues(), b), 1e-9);
    NextCase();
  }
}

TEST_F(MgDvgrSolveTest, SolvedSystemTakesOneVisit) {
  Channel(8);
  for (double& r : rhs_) r = 0.0;
  EXPECT_EQ(SolveB(1e-3), 1);
  EXPECT_EQ(res0_, 0.0);
  EXPECT_EQ(log_text().find("Warning 2001"), std::string::npos);
  EXPECT_NE(log_text().find("Tstep="), std::string::npos);
}

// An inconsistent system (closed ends, a net source) cannot meet its
// target: three passes, then the minimal-residual passes, the warning, and
// the caller's rhs left holding the final residual.
TEST_F(MgDvgrSolveTest, UnreachableTargetFallsBackAndWarns) {
  Channel(16);
  for (int32_t i = 0; i < nFCV; ++i) {
    MatB[i][kDB[i]] = kB[i] - 1;
    rhs_[i] = i == 0 ? 1.0 : 0.0;
  }
  Restrict();
  std::vector<double> b = rhs_;
  EXPECT_GE(SolveB(1e-6), 1);
  const std::string log = log_text();
  EXPECT_NE(log.find("REPEAT MG for PS\nMG inner it set to  9\n"), std::string::npos);
  EXPECT_NE(log.find("MG inner it set to 27\n"), std::string::npos);
  EXPECT_NE(log.find("INVOKE MG_2L for PS\n"), std::string::npos);
  EXPECT_NE(log.find("tau_2L[0]="), std::string::npos);
  EXPECT_NE(log.find("\nWarning 2001\n"), std::string::npos);
  EXPECT_EQ(SolverWarnings[1].occur_flag, 1);
  EXPECT_NE(log.find("rrRef="), std::string::npos);
  EXPECT_LT(ResidualGap(MatB, jB, kB, x_, b), 1e-9);
}

// A matrix whose diagonals are a third of their off-diagonal sums makes
// the sweeps diverge. The subdomain marked diverging sits out the later
// sweeps; that must not pass for convergence: the solve ends with the
// warning, not as a success with a residual far above its start.
TEST_F(MgDvgrSolveTest, DivergingSweepsAreNoSuccess) {
  Channel(16);
  for (int32_t i = 0; i < nFCV; ++i) {
    MatB[i][kDB[i]] = (kB[i] - 1) / 3.0;
    rhs_[i] = std::sin(0.7 * i);
  }
  Restrict();
  SolveB(1e-6);
  EXPECT_GT(res_, 0.5 * res0_);
  EXPECT_NE(log_text().find("\nWarning 2001\n"), std::string::npos) << log_text();
  EXPECT_EQ(SolverWarnings[1].occur_flag, 1);
}

// Two subdomains without a-faces between them: the first floats to its one
// end value, the second has nothing to solve and stays untouched.
TEST_F(MgDvgrSolveTest, SubdomainsConvergeOnTheirOwn) {
  Channel(16, 4, 8);
  EXPECT_GE(SolveB(1e-6, 1e-6), 1);
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 16; ++i) {
        const double p = x_[box_->id(i, j, k)];
        if (i < 8)
          EXPECT_NEAR(p, 100.0, 0.05) << i;
        else
          EXPECT_EQ(p, 0.0) << i;
      }
}

// On a mesh with refined bricks the hierarchy mixes depths; the solve
// still meets its target (the graph Laplacian held at both x ends).
TEST_F(MgDvgrSolveTest, RefinedMeshMeetsItsTarget) {
  const int32_t n[3] = {8, 4, 4};
  coretest::RefinedCells cells(n, {{2, 1, 1}, {3, 1, 1}, {5, 2, 2}, {0, 3, 3}});
  ASSERT_EQ(alloc_mem_n_def_B(), 1);
  ASSERT_EQ(alloc_MatB(), 1);
  rhs_.assign(static_cast<size_t>(nFCV), 0.0);
  for (int32_t i = 0; i < nFCV; ++i) {
    const BRICK* b = pFCV[i]->brick;
    const bool low = b->ix == 0, high = b->ix + b->extent() == 2 * n[0];
    for (uint16_t e = 0; e < kB[i]; ++e) MatB[i][e] = e == kDB[i] ? double(kB[i] - 1 + low + high) : -1.0;
    if (low) rhs_[i] = 100.0;
  }
  low_ = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, jB, kB, &set_);
  ASSERT_GT(low_, 0);
  ASSERT_EQ(MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, MatB, kB, kDB, &set_, set_.mgas,
                                   set_.j_imposed, false),
            1);
  std::vector<double> b = rhs_;
  EXPECT_GE(SolveB(1e-6), 1);
  EXPECT_EQ(log_text().find("Warning 2001"), std::string::npos);
  EXPECT_LE(ResidualNorm(b), 1e-6);
  EXPECT_LE(res_, 1e-6);
}

// A channel closed at both ends whose diagonals exceed the couplings' sums
// by 1e-6 (the slight compressibility of a background correction), with a
// source and a sink side by side. Its coarse sweeps settle at once; a
// settled coarse level must go back up with its correction, not pass that
// correction further down as if it were its residual: every target is met.
TEST_F(MgDvgrSolveTest, NearlyClosedChannelMeetsItsTarget) {
  const struct {
    int32_t length;
    double tolerance;
  } cases[] = {{16, 1e-6}, {16, 1e-2}, {64, 1e-6}, {64, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " cells, tolerance " << c.tolerance);
    Channel(c.length);
    for (int32_t i = 0; i < nFCV; ++i) {
      MatB[i][kDB[i]] = kB[i] - 1 + 1e-6;
      rhs_[i] = i == nFCV / 3 ? 1.0 : i == nFCV / 3 + 1 ? -1.0 : 0.0;
    }
    Restrict();
    const std::vector<double> b = rhs_;
    EXPECT_GE(SolveB(c.tolerance), 1);
    EXPECT_EQ(log_text().find("Warning 2001"), std::string::npos);
    EXPECT_LE(ResidualNorm(b), std::min(0.25 * res0_, c.tolerance));
    NextCase();
  }
}

// The residuals of a large finest level are made on the solver's threads,
// and its sweeps run there as a pipeline of row chunks: the answer, the
// residuals and the visits must be the same bits on one thread as on two,
// four and eight, for both fine operators, on a channel whose finest level
// is large enough to be shared out, with a source that takes many sweeps.
// A solve started from inside another loop of the pool runs on its own
// thread alone with the chunks made for eight: fewer threads join than
// there are chunks, and the bits stay.
TEST_F(MgDvgrSolveTest, AnswerDoesNotDependOnTheThreadCount) {
  const auto solve = [&](bool wide, const char* threads, bool alone) {
    const testsupport::ThreadCount count(threads);
    Channel(128, 16);
    for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
    Restrict();
    SRun run{};
    if (alone)
      parallel_loop(2, 2, 1, [&](int64_t k) {
        if (k == 0) run = SolveToTolerance(wide);
      });
    else
      run = SolveToTolerance(wide);
    NextCase();
    return run;
  };
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide operator" : "structure B");
    const SRun one = solve(wide, "1", false);
    EXPECT_GE(one.visits, 1);
    for (const char* threads : {"2", "4", "8"}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ExpectSameBits(one, solve(wide, threads, false));
    }
    SCOPED_TRACE("8 threads' chunks on one thread");
    ExpectSameBits(one, solve(wide, "8", true));
  }
}

// A solve of one subdomain runs loops of its own; the general loops run
// for any other subdomain count (zero here, which leaves every cell in
// subdomain 0 as one does). Both must give the same bits: answer,
// residuals and visits, for both fine operators, on a channel whose
// source takes many sweeps and every coarse level.
TEST_F(MgDvgrSolveTest, OneSubdomainLoopsGiveTheGeneralLoopsBits) {
  const auto solve = [&](bool wide, int32_t subdomains) {
    Channel(48, 8);
    for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
    Restrict();
    return RunWithSubdomains(subdomains, [&] { return SolveToTolerance(wide); });
  };
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide operator" : "structure B");
    const SRun one = solve(wide, 1), general = solve(wide, 0);
    EXPECT_GE(one.visits, 2);
    ExpectSameBits(one, general);
  }
}

// The one-subdomain loops walk the finest rows as runs where they lie back
// to back (structure B in chunks of 8 kB, the wide rows in three blocks,
// laid by capacity):
// the same bits as the general loops, which read the row pointers, on one
// thread, and on four with a finest level large enough for the residuals
// to be made there in blocks of rows.
TEST_F(MgDvgrSolveTest, OneSubdomainLoopsAlongRowRunsGiveTheGeneralLoopsBits) {
  struct SChunks {
    int32_t kept = I_arr[i_slot::kRowChunks];
    ~SChunks() { I_arr[i_slot::kRowChunks] = kept; }
  } chunks;
  I_arr[i_slot::kRowChunks] = 8192;
  struct SCase {
    const char* threads;
    int32_t length, cross;
  };
  for (const SCase& c : {SCase{"1", 48, 8}, SCase{"4", 128, 16}}) {
    const testsupport::ThreadCount count(c.threads);
    const auto solve = [&](bool wide, int32_t subdomains) {
      Channel(c.length, c.cross);
      for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
      Restrict();
      return RunWithSubdomains(subdomains, [&] { return SolveToTolerance(wide, true); });
    };
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << (wide ? "wide operator" : "structure B") << ", " << c.threads << " threads");
      const SRun one = solve(wide, 1), general = solve(wide, 0);
      EXPECT_GE(one.visits, 2);
      ExpectSameBits(one, general);
    }
  }
}

// The coarse visits of one subdomain add the correction onto x and sum
// each residual where it is restricted; the general visits pass both
// through w. On small hierarchies (finest levels of 2 to 144 rows, coarse
// levels of one, two, three, four and six rows, the lowest a single
// entry), with tolerances that keep rows flagged for many sweeps or let
// them drop at once, both must give the same bits, for both fine
// operators.
TEST_F(MgDvgrSolveTest, SmallLevelsOfOneSubdomainGiveTheGeneralLoopsBits) {
  const struct {
    int32_t length, cross;
    double tolerance;
  } cases[] = {{2, 1, 1e-9}, {3, 1, 1e-9}, {7, 1, 1e-9},  {7, 1, 1e-1}, {12, 2, 1e-9},
               {12, 2, 1e-1}, {7, 3, 1e-9}, {16, 3, 1e-9}, {16, 3, 1e-2}};
  for (const auto& c : cases) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.length << " x " << c.cross << " x " << c.cross << ", tolerance "
                                      << c.tolerance << (wide ? ", wide operator" : ", structure B"));
      const auto solve = [&](int32_t subdomains) {
        Channel(c.length, c.cross);
        for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
        Restrict();
        return RunWithSubdomains(subdomains, [&] {
          SRun run{};
          const double tol[] = {c.tolerance};
          if (wide) {
            run.visits = MG_dvgr_solve(&set_, low_, finest_, state_, 2, Wide(), nullptr, rhs_.data(), tol, &res0_, &res_);
            run.x = CellValues();
          } else {
            x_.assign(static_cast<size_t>(nFCV), 0.0);
            run.visits = MG_dvgr_solve(&set_, low_, finest_, state_, 2, {1, nullptr, nullptr, nullptr}, x_.data(),
                                       rhs_.data(), tol, &res0_, &res_);
            run.x = x_;
          }
          return run;
        });
      };
      const SRun one = solve(1), general = solve(0);
      EXPECT_GE(one.visits, 1);
      ExpectSameBits(one, general);
    }
  }
}

// The loops of one subdomain take a row of up to eight entries as one
// straight sequence and a longer row by a loop; the general loops take
// every row entry by entry. On a finest level whose rows hold 10 to 25
// entries and on coarse levels made from such rows (more than 16 entries a
// row), both must give the same bits, for tolerances that keep rows
// flagged for many sweeps or let them drop soon.
TEST_F(MgDvgrSolveTest, LongRowsOfOneSubdomainGiveTheGeneralLoopsBits) {
  for (double tolerance : {1e-9, 1e-3}) {
    SCOPED_TRACE(tolerance);
    const auto solve = [&](int32_t subdomains) {
      n_ = 24, cross_ = 6;
      box_ = std::make_unique<NumberedBox>(n_, cross_, cross_, -1);
      EXPECT_EQ(alloc_mem_n_def_B(), 1);
      EXPECT_EQ(alloc_MatB(), 1);
      coretest::fill_channel_laplacian(*box_, n_, cross_, &rhs_);
      for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
      const SMgFineOperator wide = WideWithSecondRing();
      low_ = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, wide_cols_.data(),
                            wide_kcc_.data(), &set_);
      EXPECT_GT(low_, 0);
      EXPECT_EQ(MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, wide_rows_.data(), wide_kcc_.data(),
                                       wide_diag_.data(), &set_, set_.mgas, set_.j_imposed, false),
                1);
      uint32_t longest_coarse = 0;
      for (int L = low_; L < finest_; ++L)
        for (uint32_t J = 0; J < set_.nmult[L]; ++J) longest_coarse = std::max(longest_coarse, set_.ka[L][J]);
      EXPECT_GT(longest_coarse, 16u);
      return RunWithSubdomains(subdomains, [&] {
        SRun run{};
        const double tol[] = {tolerance};
        run.visits = MG_dvgr_solve(&set_, low_, finest_, state_, 2, wide, nullptr, rhs_.data(), tol, &res0_, &res_);
        run.x = CellValues();
        return run;
      });
    };
    const SRun one = solve(1), general = solve(0);
    EXPECT_GE(one.visits, 1);
    ExpectSameBits(one, general);
  }
}

// The sweeps keep their scratch between solves. A solve that follows one
// on a smaller hierarchy must grow it and make the row starts of its own
// coarse levels: it gives the bits of a solve on fresh scratch.
TEST_F(MgDvgrSolveTest, SolveAfterASmallerHierarchyGivesFreshBits) {
  const auto solve = [&](bool wide) {
    Channel(64, 8);
    for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
    Restrict();
    return SolveToTolerance(wide);
  };
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide operator" : "structure B");
    const SRun fresh = solve(wide);
    NextCase();
    Channel(8, 4);
    ASSERT_GE(SolveB(1e-7), 1);
    // The small hierarchy goes; what the solve keeps between calls stays.
    MG_make_level_matrices(low_, finest_, state_, MG_RELEASE, nullptr, nullptr, nullptr, &set_, set_.mgas,
                           set_.j_imposed, false);
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    box_.reset();
    set_ = MGLevelSet{};
    for (uint8_t& s : state_) s = 0;
    low_ = 1;
    finest_ = 31;
    const SRun after = solve(wide);
    EXPECT_GE(after.visits, 2);
    ExpectSameBits(fresh, after);
    NextCase();
  }
}

TEST_F(MgDvgrSolveTest, NoCellsSolveNothing) {
  const double tol[] = {1.0};
  EXPECT_EQ(MG_dvgr_solve(&set_, low_, finest_, state_, 2, {1, nullptr, nullptr, nullptr}, nullptr, nullptr, tol,
                          &res0_, &res_),
            MG_SOLVE_NOTHING_OR_STOPPED);
}

// A stop asked at any finest visit ends the solve at that visit with the
// stop code; the release then frees what the solve kept.
TEST_F(MgDvgrSolveTest, StopEndsWithinOneFinestVisit) {
  Channel(32, 32);
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  mesh_set_pause_poll(stop_after_polls);
  for (int32_t stop_at : {0, 1, 4}) {
    SCOPED_TRACE(stop_at);
    polls_left = stop_at;
    polls_made = 0;
    EXPECT_EQ(SolveB(1e-9), MG_SOLVE_NOTHING_OR_STOPPED);
    EXPECT_EQ(polls_made, stop_at + 1);
    MG_dvgr_solve(&set_, low_, finest_, state_, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Count_mem, before);
  }
}

}  // namespace
