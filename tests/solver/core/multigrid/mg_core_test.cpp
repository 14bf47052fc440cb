// The multigrid engine on channels of fluid cells held at 100 and 0 beyond
// their x ends: the linear profile, a system that already meets its
// targets, skipped subdomains, rows without a diagonal, stops and empty
// levels. The cycle that the engines share, on scripted steps: the order of
// the level visits, the pass rules and the early ends.
#include "solver/core/multigrid/mg_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/results/b_io_2005.h"
#include "solver/core/alloc_fault_run.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/mg_channel.h"
#include "solver/core/numbered_box.h"
#include "solver/dll/solver_warnings.h"
#include "support/thread_count.h"

namespace {

using coretest::NumberedBox;

int32_t stop_at_poll = -1;
int stop_when_asked() { return stop_at_poll-- == 0 ? 2 : 0; }

class MgEngineTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    mg_skip_subdomain = nullptr;
    local_ome = nullptr;
  }
  void TearDown() override {
    mesh_set_pause_poll(nullptr);
    mg_skip_subdomain = nullptr;
    local_ome = nullptr;  // a test's own array, gone with it
    MG_engine(MG_FLUID, &set_, low_, finest_, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr);
    MG_make_level_matrices(low_, finest_, state_, MG_RELEASE, nullptr, nullptr, nullptr, &set_, set_.mgas,
                           set_.j_imposed, false);
    MG_make_levels(MG_FLUID, 0, &low_, &finest_, state_, MG_RELEASE, nullptr, nullptr, &set_);
    box_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }

  // An n x 4 x 4 channel: the Laplacian on structure B with the end values
  // one cell beyond the x ends; its levels and coefficients.
  void Channel(int32_t n, int32_t ff_plane = -1) {
    n_ = n;
    box_ = std::make_unique<NumberedBox>(n, 4, 4, ff_plane);
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    coretest::fill_channel_laplacian(*box_, n, 4, &rhs_);
    low_ = MG_make_levels(MG_FLUID, static_cast<uint32_t>(nFCV), &low_, &finest_, state_, MG_BUILD, jB, kB, &set_);
    ASSERT_GT(low_, 0);
    ASSERT_EQ(MG_make_level_matrices(low_, finest_, state_, MG_RESTRICT, MatB, kB, kDB, &set_, set_.mgas,
                                     set_.j_imposed, false),
              1);
    x_.assign(static_cast<size_t>(nFCV), 0.0);
  }
  int Solve(double tolerance) {
    const double tol[] = {tolerance, tolerance};
    return MG_engine(MG_FLUID, &set_, low_, finest_, 2, {MatB, jB, kB, kDB}, set_.mgas, set_.j_imposed, rhs_.data(),
                     tol, x_.data(), &res0_, &res_);
  }
  double Exact(int32_t i) const { return coretest::channel_exact(n_, i); }
  double ProfileError() { return coretest::channel_profile_error(*box_, n_, 4, x_); }

  std::unique_ptr<NumberedBox> box_;
  MGLevelSet set_{};
  uint8_t state_[MG_STATE_BYTES] = {};
  int8_t low_ = 1, finest_ = 31;
  int32_t n_ = 0;
  std::vector<double> rhs_, x_;
  double res0_ = -1.0, res_ = -1.0;
};

TEST_F(MgEngineTest, ChannelReachesTheLinearProfile) {
  Channel(32);
  std::vector<double> omega(static_cast<size_t>(nFCV), -1.0);
  local_ome = omega.data();
  EXPECT_GE(Solve(1e-6), 1);
  EXPECT_LE(ProfileError(), 0.05);
  EXPECT_GT(res0_, 0.0);
  EXPECT_LT(res_, 1e-3 * res0_);
  for (double w : omega) {
    EXPECT_GT(w, 0.0);
    EXPECT_LE(w, 1.0);
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("MG_engine inner it set to  9\n"), std::string::npos);
  EXPECT_NE(log.find("MG_engine_it_through="), std::string::npos);
  EXPECT_EQ(log.find("Warning 2001"), std::string::npos);
}

TEST_F(MgEngineTest, ASolvedSystemTakesOneVisit) {
  Channel(8);
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < n_; ++i) x_[box_->id(i, j, k)] = Exact(i);
  EXPECT_EQ(Solve(1e-6), 1);
  EXPECT_LE(ProfileError(), 1e-9);
}

TEST_F(MgEngineTest, SkippedSubdomainKeepsItsUnknowns) {
  Channel(16, 8);  // cells from x = 8 on form subdomain 1, joined by w-faces
  const int32_t skip[2] = {0, 1};
  mg_skip_subdomain = skip;
  for (double& v : x_) v = -7.0;
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 8; ++i) x_[box_->id(i, j, k)] = 0.0;
  EXPECT_GE(Solve(1e-6), 1);
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 8; i < 16; ++i) EXPECT_EQ(x_[box_->id(i, j, k)], -7.0);
}

// With one subdomain the sweeps do not read the cells' subdomains: a
// skipped one must still keep every unknown, and one taking part must reach
// the profile.
TEST_F(MgEngineTest, TheOnlySubdomainSkippedKeepsEveryUnknown) {
  Channel(16);
  const int32_t skip[1] = {1};
  mg_skip_subdomain = skip;
  for (double& v : x_) v = -7.0;
  Solve(1e-6);
  for (double v : x_) EXPECT_EQ(v, -7.0);
  const int32_t take_part[1] = {0};
  mg_skip_subdomain = take_part;
  EXPECT_GE(Solve(1e-6), 1);
  EXPECT_LE(ProfileError(), 0.05);
}

TEST_F(MgEngineTest, RowWithoutDiagonalStaysFinite) {
  Channel(8);
  const int32_t c = box_->id(3, 1, 1);
  for (uint16_t e = 0; e < kB[c]; ++e) MatB[c][e] = 0.0;
  rhs_[c] = 0.0;
  Solve(1e-6);
  for (double v : x_) EXPECT_TRUE(std::isfinite(v));
}

// The residuals that end the finest sweeps are made on the solver's
// threads once the level is large enough: the answer, both residuals and
// the visits must be the same bits on one thread and on four, with every
// subdomain taking part and with one skipped.
TEST_F(MgEngineTest, AnswerDoesNotDependOnTheThreadCount) {
  Channel(64, 32);  // two subdomains of 512 cells
  for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
  struct SCase {
    const char* name;
    int32_t skip[2];
  };
  for (const SCase& c : {SCase{"every subdomain", {0, 0}}, SCase{"second skipped", {0, 1}}}) {
    SCOPED_TRACE(c.name);
    mg_skip_subdomain = c.skip;
    const auto solve = [&](const char* threads) {
      const testsupport::ThreadCount count(threads);
      x_.assign(static_cast<size_t>(nFCV), 0.0);
      const int visits = Solve(1e-9);
      return std::make_tuple(visits, res0_, res_, x_);
    };
    const auto one = solve("1"), four = solve("4");
    EXPECT_GE(std::get<0>(one), 1);
    EXPECT_EQ(one, four);
  }
}

// Rows handed over with their off-diagonals negated solve to the bits of
// the same rows with those signs changed back: the visits, both residuals
// and the answer, on one thread and on four (whose residuals are made on
// the threads).
TEST_F(MgEngineTest, NegatedOffDiagonalsGiveTheSameBits) {
  Channel(64, 32);
  for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
  const auto negate = [&] {
    for (int32_t i = 0; i < nFCV; ++i)
      for (uint16_t c = 0; c < kB[i]; ++c)
        if (c != kDB[i]) MatB[i][c] = -MatB[i][c];
  };
  const double tol[] = {1e-9, 1e-9};
  const auto solve = [&](bool negated, const char* threads) {
    const testsupport::ThreadCount count(threads);
    x_.assign(static_cast<size_t>(nFCV), 0.0);
    const SMgEngineSystem rows{MatB, jB, kB, kDB, negated};
    const int visits = MG_engine(MG_FLUID, &set_, low_, finest_, 2, rows, set_.mgas, set_.j_imposed, rhs_.data(),
                                 tol, x_.data(), &res0_, &res_);
    return std::make_tuple(visits, res0_, res_, x_);
  };
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const auto plain = solve(false, threads);
    EXPECT_GE(std::get<0>(plain), 1);
    negate();
    const auto negated = solve(true, threads);
    negate();
    EXPECT_EQ(negated, plain);
  }
}

// The answer's and both residuals' bits folded into one number (FNV-1a
// over their words).
uint64_t bits_of(const std::vector<double>& x, double res0, double res) {
  uint64_t folded = 14695981039346656037ull;
  const auto fold = [&](double v) {
    uint64_t word = 0;
    std::memcpy(&word, &v, sizeof word);
    folded = (folded ^ word) * 1099511628211ull;
  };
  for (double v : x) fold(v);
  fold(res0), fold(res);
  return folded;
}

// The finest sweeps' bits, pinned for each way through them: plain and
// negated rows, with and without kept relaxation factors, one subdomain or
// two (the second skipped or not), so that a rework of the sweeps keeps
// every operation in its place. Negated rows give the plain rows' bits and
// kept factors the recomputed ones' (see NegatedOffDiagonalsGiveTheSameBits).
struct SSweepBitsCase {
  const char* name;
  int32_t ff_plane;
  bool negated, omegas;
  int32_t skip[2];
  uint64_t bits;
};

class MgFineSweepBitsTest : public MgEngineTest, public ::testing::WithParamInterface<SSweepBitsCase> {};

TEST_P(MgFineSweepBitsTest, KeepTheirBits) {
  const SSweepBitsCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Channel(24, c.ff_plane);
  for (int32_t i = 0; i < nFCV; ++i) rhs_[i] += std::sin(0.37 * i);
  if (c.negated)
    for (int32_t i = 0; i < nFCV; ++i)
      for (uint16_t e = 0; e < kB[i]; ++e)
        if (e != kDB[i]) MatB[i][e] = -MatB[i][e];
  std::vector<double> omega(static_cast<size_t>(nFCV), -1.0);
  local_ome = c.omegas ? omega.data() : nullptr;
  mg_skip_subdomain = c.skip;
  const double tol[] = {1e-9, 1e-9};
  const SMgEngineSystem rows{MatB, jB, kB, kDB, c.negated};
  EXPECT_GE(MG_engine(MG_FLUID, &set_, low_, finest_, 2, rows, set_.mgas, set_.j_imposed, rhs_.data(), tol,
                      x_.data(), &res0_, &res_),
            1);
  EXPECT_EQ(bits_of(x_, res0_, res_), c.bits) << std::hex << bits_of(x_, res0_, res_);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MgFineSweepBitsTest,
    ::testing::Values(
        SSweepBitsCase{"one subdomain, negated, kept factors", -1, true, true, {0, 0}, 0x83d2b4a9bbcd5c12},
        SSweepBitsCase{"one subdomain, plain, no kept factors", -1, false, false, {0, 0}, 0x83d2b4a9bbcd5c12},
        SSweepBitsCase{"two subdomains, negated, kept factors", 12, true, true, {0, 0}, 0xfe3ce81201dfa5ba},
        SSweepBitsCase{"two subdomains, the second skipped", 12, true, true, {0, 1}, 0xb997feea5332dfc1},
        SSweepBitsCase{"two subdomains, plain, no kept factors", 12, false, false, {0, 0}, 0xfe3ce81201dfa5ba}));

TEST_F(MgEngineTest, StopAndEmptyLevelReturnZero) {
  Channel(16);
  mesh_set_pause_poll(stop_when_asked);
  stop_at_poll = 1;  // the second finest visit
  EXPECT_EQ(Solve(1e-6), MG_SOLVE_NOTHING_OR_STOPPED);
  mesh_set_pause_poll(nullptr);
  EXPECT_GE(Solve(1e-6), 1);  // nothing was left behind to trip over
  EXPECT_LE(ProfileError(), 0.05);

  MGLevelSet empty{};
  const double tol[] = {1e-6};
  EXPECT_EQ(MG_engine(MG_FLUID, &empty, 31, 31, 2, {MatB, jB, kB, kDB}, empty.mgas, empty.j_imposed, rhs_.data(),
                      tol, x_.data(), &res0_, &res_),
            MG_SOLVE_NOTHING_OR_STOPPED);
}

// Each allocation of a solve failing in turn: the solve answers -1 with the
// engine's message and the line of the array that failed, keeps nothing,
// and a solve with memory again succeeds.
TEST_F(MgEngineTest, EveryFailedAllocationEndsTheSolveAndKeepsNothing) {
  Channel(16);
  const auto solve = [&] {
    std::fill(x_.begin(), x_.end(), 0.0);
    return Solve(1e-6);
  };
  const std::set<int> lines = coretest::failed_allocation_lines(
      solve, [&] { return log_text(); }, [&] { restart(); }, MG_SOLVE_OUT_OF_MEMORY,
      "mg(): ERROR: Can not allocate memory source/SOLVER/solver/mg_core (");
  EXPECT_LE(ProfileError(), 0.05);
  for (int line : {897, 939, 941, 943, 945, 1168, 1170}) EXPECT_EQ(lines.count(line), 1u) << line;
}

// A subdomain's target asks a sixteenth of its initial squared residual
// sum, at most t^2, unless t is so large that t^2 * 1e-10 is not below the
// sum: then the sum itself. The threshold is min(largest / 4, t).
TEST(MgTargets, TargetsAndThresholdsFromTheInitialResidual) {
  struct Case {
    const char* id;
    double rrRef, t, largest;
    double target, threshold;
  } cases[] = {
      {"capped at t^2", 1.0, 1e-3, 2.0, 1e-6, 1e-3},
      {"a sixteenth", 1e-8, 1.0, 1e-4, 6.25e-10, 2.5e-5},
      {"tolerance too large to ask less", 1e-8, 100.0, 1e-4, 1e-8, 2.5e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double target = -1.0, rrRef = c.rrRef, r0C = -1.0, sweep_sum = 1.0;
    mg_set_target({&target, &rrRef, &r0C, nullptr, 1}, 0, c.t, c.largest, &sweep_sum);
    EXPECT_DOUBLE_EQ(target, c.target);
    EXPECT_DOUBLE_EQ(r0C, c.threshold);
    EXPECT_DOUBLE_EQ(sweep_sum, 1.0 + 2.0 * c.largest);
  }
}

// Skipped subdomains neither hold the targets back nor count in their sum;
// only the subdomains short of their targets get lower thresholds.
TEST(MgTargets, SkippedSubdomainsTakeNoPart) {
  double target[3] = {1.0, 1.0, 1.0}, rrRef[3] = {0.5, 2.0, 2.0}, r0C[3] = {1.0, 1.0, 1.0};
  const int32_t skip[3] = {0, 0, 1};
  const SMgTargets g{target, rrRef, r0C, skip, 3};
  EXPECT_FALSE(mg_targets_met(g));
  mg_lower_thresholds(g);
  EXPECT_DOUBLE_EQ(r0C[0], 1.0);
  EXPECT_DOUBLE_EQ(r0C[1], 0.3);
  EXPECT_DOUBLE_EQ(r0C[2], 1.0);
  double sum = 0.5;
  mg_add_targets(g, &sum);
  EXPECT_DOUBLE_EQ(sum, 2.5);
  rrRef[1] = 1.0;
  EXPECT_TRUE(mg_targets_met(g));
}

// Steps that write what the cycle asks of them into a trace and answer from
// a script: the finest squared residual of each visit (the last one
// repeats; up to 1e-3 the sweeps converge, only 0 meets the targets), and
// where memory runs out.
class CScriptedSteps final : public CMgCycleSteps {
 public:
  explicit CScriptedSteps(std::vector<double> fine_r2) : fine_r2_(std::move(fine_r2)) {}
  int begin(SMgCycleState* st) override {
    st->r0sq = st->r2 = 1.0;
    st->target_sum = 1e-12;
    return fail_begin ? MG_SOLVE_OUT_OF_MEMORY : 1;
  }
  void enter_level(int L) override { add("@%d", L); }
  int coarsest_sweeps(int, int E) override { return std::min(30, 30 * E); }
  SMgSweepResult sweep_fine(int max_sweeps, int task) override {
    add("F%d/%d", max_sweeps, task);
    if (++fine_visits == fail_fine_visit) return {MG_SOLVE_OUT_OF_MEMORY, false, 0.0};
    const double r2 = fine_r2_[std::min<size_t>(fine_visits, fine_r2_.size()) - 1];
    return {max_sweeps, r2 <= 1e-3, r2};
  }
  SMgSweepResult sweep_coarse(int, int max_sweeps, int task, int level_kind, int last) override {
    add("C%d/%d/%d/%d", max_sweeps, task, level_kind, last);
    return {max_sweeps, false, 0.0};
  }
  void prolongate(int L) override { add("P%d", L); }
  bool restrict_to(int L) override {
    add("R%d", L);
    return !fail_restrict;
  }
  bool targets_met() override { return false; }
  void lower_thresholds() override { add("lower"); }

  std::string trace;
  int fine_visits = 0;
  int fail_fine_visit = 0;  // this finest visit runs out of memory (0: none)
  bool fail_restrict = false;
  bool fail_begin = false;

 private:
  template <class... A>
  void add(const char* format, A... a) {
    char token[32];
    std::snprintf(token, sizeof token, format, a...);
    trace += trace.empty() ? "" : " ";
    trace += token;
  }
  std::vector<double> fine_r2_;
};

constexpr SMgCycleRules kPlainRules{"inner %2d\n", "again\n", "warn\n", "rr=%g success=%d last=%d task=%d\n",
                                    "T=%d through=%d\n", 4.0, 16.0, false};

class MgCycleTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    CurrentIteration = 7;  // the sweep count names the step that runs
    RunState.iteration = 0;
  }
  void TearDown() override {
    mesh_set_pause_poll(nullptr);
    CurrentIteration = 0;
    free_solver_warnings();
    LogTest::TearDown();
  }
  int Run(CScriptedSteps& steps, const SMgCycleRules& rules, int8_t low) {
    const int rc = mg_run_cycle(steps, rules, low, 31, &st_);
    return rc == 1 ? mg_finish_cycle(rules, st_, &res0_, &res_) : rc;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  SMgCycleState st_;
  double res0_ = -1.0, res_ = -1.0;
};

// The finest level smooths E times, an intermediate level passes the
// residual down on its first visit and smooths E times after each of at
// most three corrections, the coarsest smooths 30 times from a zero start.
// Sweeps that meet their thresholds short of the targets lower the
// thresholds and do not end the pass.
TEST_F(MgCycleTest, PassesVisitTheLevelsAsTheCapsAndVerdictsSay) {
  struct Case {
    const char* id;
    int8_t low;
    std::vector<double> r2;
    int visits;
    int sweeps;
    const char* trace;
  } cases[] = {
      {"three levels", 29, {5.0, 0.0}, 2, 18,
       "@31 F9/1 R31 @30 C0/1/0/0 R30 @29 C30/1/1/0 "
       "@30 P30 C9/2/0/0 R30 @29 C30/1/1/0 @30 P30 C9/2/0/0 R30 @29 C30/1/1/0 @30 P30 C9/2/0/1 "
       "@31 P31 F9/2"},
      {"short of the targets", 31, {1e-6, 0.0}, 1, 60, "@31 F30/1 lower @31 F30/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    st_ = {};
    CScriptedSteps steps(c.r2);
    EXPECT_EQ(Run(steps, kPlainRules, c.low), c.visits);
    EXPECT_EQ(steps.trace, c.trace);
    EXPECT_EQ(mg_cur_level, 31);
    EXPECT_DOUBLE_EQ(res0_, 1.0);
    EXPECT_DOUBLE_EQ(res_, 0.0);
    EXPECT_NE(log_text().find("T=" + std::to_string(CurrentIteration) + " through=" + std::to_string(c.sweeps) + "\n"),
              std::string::npos);
    EXPECT_EQ(log_text().find("warn"), std::string::npos);
  }
}

// Two levels whose finest sweeps never converge: each pass ends at the
// twentieth finest visit; the rules decide on a new pass (9, 15, then 33
// sweeps), divergence and the result.
TEST_F(MgCycleTest, PassRulesDecideRepeatsDivergenceAndResult) {
  const SMgCycleRules solid_rules{"inner %2d\n", "again\n", "warn\n", "rr=%g success=%d last=%d task=%d\n",
                                  "T=%d through=%d\n", 1.0, 1.0, true};
  SMgCycleRules quiet_rules = kPlainRules;
  quiet_rules.warning = nullptr;
  struct Case {
    const char* id;
    const SMgCycleRules& rules;
    std::vector<double> r2;
    int result;
    size_t passes;
    int last;
    int through;  // -1: no sweep count written
  } cases[] = {
      {"repeats while below 4 r0^2", kPlainRules, {2.0}, 20, 3, 1, 20 * (9 + 15 + 33)},
      {"diverges above 16 r0^2", kPlainRules, {20.0}, MG_ENGINE_DIVERGED, 1, 2, -1},
      {"no warning line", quiet_rules, {2.0}, 20, 3, 1, 20 * (9 + 15 + 33)},
      {"unconverged at the cap fails", solid_rules, {0.5}, MG_ENGINE_DIVERGED, 3, 1, -1},
      {"diverges above r0^2", solid_rules, {2.0}, MG_ENGINE_DIVERGED, 1, 2, -1},
      {"two rises end a pass", kPlainRules, {1.0, 1.5, 2.0}, 1, 3, 1, 3 * 9 + 15 + 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    st_ = {};
    CScriptedSteps steps(c.r2);
    EXPECT_EQ(Run(steps, c.rules, 30), c.result);
    const std::string log = log_text();
    EXPECT_EQ(Count(log, "again\n"), c.passes - 1);
    EXPECT_EQ(Count(log, "inner 33\n"), c.passes == 3 ? 1u : 0u);
    EXPECT_EQ(st_.last, c.last);
    EXPECT_FALSE(st_.converged);
    EXPECT_EQ(Count(log, "warn\n"), c.rules.warning != nullptr ? 1u : 0u);
    EXPECT_NE(log.find("success=0 last=" + std::to_string(c.last)), std::string::npos);
    if (c.through < 0) {
      EXPECT_EQ(log.find("through="), std::string::npos);
    } else {
      EXPECT_NE(log.find("through=" + std::to_string(c.through) + "\n"), std::string::npos);
    }
  }
}

int polls_before_stop = -1;
int stop_after_polls() { return polls_before_stop-- == 0 ? 2 : 0; }

// A stop request or a failed allocation ends the cycle at once.
TEST_F(MgCycleTest, StopsAndMemoryFailuresEndTheCycleAtOnce) {
  struct Case {
    const char* id;
    int stop_at_poll;
    int fail_fine_visit;
    bool fail_restrict;
    bool fail_begin;
    int result;
    const char* trace;
  } cases[] = {
      {"stop at the second finest visit", 1, 0, false, false, MG_SOLVE_NOTHING_OR_STOPPED,
       "@31 F9/1 R31 @30 C30/1/1/0 @31"},
      {"finest sweeps without memory", -1, 2, false, false, MG_SOLVE_OUT_OF_MEMORY,
       "@31 F9/1 R31 @30 C30/1/1/0 @31 P31 F9/2"},
      {"restriction without memory", -1, 0, true, false, MG_SOLVE_OUT_OF_MEMORY, "@31 F9/1 R31"},
      {"initial residual without memory", -1, 0, false, true, MG_SOLVE_OUT_OF_MEMORY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    polls_before_stop = c.stop_at_poll;
    mesh_set_pause_poll(stop_after_polls);
    CScriptedSteps steps({5.0});
    steps.fail_fine_visit = c.fail_fine_visit;
    steps.fail_restrict = c.fail_restrict;
    steps.fail_begin = c.fail_begin;
    st_ = {};
    EXPECT_EQ(mg_run_cycle(steps, kPlainRules, 30, 31, &st_), c.result);
    EXPECT_EQ(steps.trace, c.trace);
  }
}

}  // namespace
