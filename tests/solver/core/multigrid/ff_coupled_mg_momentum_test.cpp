// The coupled momentum multigrid against a direct solve of the same
// system, its early exits, the pivot safeguard and the coarse blocks.
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/me_system.h"
#include "solver/core/used_scratch_blocks.h"
#include "solver/dll/solver_warnings.h"

namespace {

using coretest::MeSystem;
using coretest::SMeSetup;

class CoupledMgMomentumTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
  }
  void TearDown() override {
    free_solver_warnings();
    LogTest::TearDown();
  }
  static size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

struct SSolveCase {
  const char* id;
  uint8_t mode;
  int8_t direction;
  bool reversed;
  bool skew;     // full blocks with unequal upper and lower entries
  bool refined;  // two base bricks of the box split into eight cells each
  int32_t second_from = -1;  // when >= 0, a second subdomain from this x index on, accepted at once
};

SMeSetup setup_of(const SSolveCase& c) {
  SMeSetup s;
  s.block_mode = c.mode;
  s.direction = c.direction;
  s.reversed = c.reversed;
  if (c.skew) s.coupling[0][1] = -0.25, s.coupling[2][1] = 0.35;
  if (c.refined) s.refined = {{1, 1, 1}, {2, 1, 2}};
  s.ff_plane = c.second_from;
  return s;
}

// The unknowns' bits folded into one number (FNV-1a over their words).
uint64_t bits_of_unknowns() {
  uint64_t folded = 14695981039346656037ull;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int k = 0; k < 3; ++k) {
      uint64_t word = 0;
      std::memcpy(&word, &pFCV[i]->Us[1 + k], sizeof word);
      folded = (folded ^ word) * 1099511628211ull;
    }
  return folded;
}

TEST_F(CoupledMgMomentumTest, MatchesTheDirectSolution) {
  const SSolveCase cases[] = {
      {"symmetric, from low", ME_BLOCKS_SYMMETRIC, 1, false, false, false},
      {"symmetric, from high, reversed order", ME_BLOCKS_SYMMETRIC, -1, true, false, false},
      {"full, spreading", ME_BLOCKS_FULL, 11, false, false, false},
      {"full, skew blocks, spreading the other way", ME_BLOCKS_FULL, -11, true, true, false},
      {"symmetric, no further cells", ME_BLOCKS_SYMMETRIC, 0, false, false, false},
      {"refined, spreading", ME_BLOCKS_SYMMETRIC, 11, false, false, true},
      {"refined, full, from high, reversed", ME_BLOCKS_FULL, -1, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MeSystem sys(setup_of(c));
    const std::vector<double> x = sys.DenseSolution();
    double res0 = 0.0, res = 0.0;
    EXPECT_GE(sys.Solve(1e-12, &res0, &res), 1);
    EXPECT_LT(res, 1e-6 * res0);
    double worst = 0.0;
    for (int32_t i = 0; i < nFCV; ++i)
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(sys.unknown(i, k) - x[3 * i + k]));
    EXPECT_LT(worst, 1e-8);
    EXPECT_NE(log_text().find("ME_sweep inner it set to  3\n"), std::string::npos);
    EXPECT_NE(log_text().find("ME_sweep_it_through="), std::string::npos);
    EXPECT_EQ(log_text().find("rrRefME_sweep"), std::string::npos);
    restart();
  }
}

TEST_F(CoupledMgMomentumTest, SymmetricAndFullBlocksGiveTheSameUpdate) {
  std::vector<double> values[2];
  int i = 0;
  for (uint8_t mode : {ME_BLOCKS_SYMMETRIC, ME_BLOCKS_FULL}) {
    SMeSetup s;
    s.block_mode = mode;
    MeSystem sys(s);
    sys.Solve(1e-3);
    for (int32_t c = 0; c < nFCV; ++c)
      for (int k = 0; k < 3; ++k) values[i].push_back(sys.unknown(c, k));
    ++i;
  }
  ASSERT_EQ(values[0].size(), values[1].size());
  for (size_t k = 0; k < values[0].size(); ++k) EXPECT_NEAR(values[0][k], values[1][k], 1e-13);
}

// The paged layout of the face rows, sums and relaxation factors takes
// the plain way through the sweep (every term into the sums array, every
// other cell's term after its cell's relaxation); the single blocks hold
// a cell's sums in registers and, in residual sweeps, hand the other
// cells their terms at once: the same bits. The flat solves' bits are
// pinned too, so that both ways cannot drift together.
TEST_F(CoupledMgMomentumTest, PagedAndFlatArraysGiveTheSameBits) {
  struct SBitsCase {
    SSolveCase c;
    uint64_t bits;
  };
  const SBitsCase cases[] = {
      {{"symmetric, from low", ME_BLOCKS_SYMMETRIC, 1, false, false, false}, 0xbc0ef8e509bae564},
      {{"refined, full, from high, reversed", ME_BLOCKS_FULL, -1, true, true, true}, 0x587d9764ae833f23},
      {{"full, skew blocks, spreading", ME_BLOCKS_FULL, 11, false, true, false}, 0x59b479f0af05340c},
      {{"refined, spreading the other way, reversed", ME_BLOCKS_SYMMETRIC, -11, true, false, true}, 0x8e29006a31cbc70b},
      {{"second subdomain accepted, spreading", ME_BLOCKS_SYMMETRIC, 11, false, false, false, 2}, 0xb07553c55c0bd5f9},
  };
  for (const auto& [c, bits] : cases) {
    SCOPED_TRACE(c.id);
    std::vector<double> values[2];
    double residuals[2][2] = {};
    for (uint8_t flat : {uint8_t{1}, uint8_t{0}}) {
      flat_storage = flat;
      MeSystem sys(setup_of(c));
      EXPECT_EQ(face_rows[0].flat == nullptr, flat == 0);
      sys.Prepare();
      EXPECT_GE(sys.Run(1e-12, &residuals[flat][0], &residuals[flat][1], c.second_from >= 0 ? 1e3 : -1.0), 1);
      for (int32_t i = 0; i < nFCV; ++i)
        for (int k = 0; k < 3; ++k) values[flat].push_back(sys.unknown(i, k));
      if (flat != 0) {
        EXPECT_EQ(bits_of_unknowns(), bits) << std::hex << bits_of_unknowns();
      }
    }
    flat_storage = 1;
    ASSERT_EQ(values[0].size(), values[1].size());
    for (size_t k = 0; k < values[0].size(); ++k) ASSERT_EQ(values[0][k], values[1][k]) << k;
    EXPECT_EQ(residuals[0][0], residuals[1][0]);
    EXPECT_EQ(residuals[0][1], residuals[1][1]);
    restart();
  }
}

// The unknowns and the sums of the sweeps come from blocks of the step's
// scratch store that earlier stages left full of their own bytes (here
// bytes that make numbers near 1e306): the same update, bit for bit, as
// from a store that has never been used.
TEST_F(CoupledMgMomentumTest, SolveFromUsedScratchBlocksIsTheSame) {
  const SSolveCase c = {"refined, full, from high, reversed", ME_BLOCKS_FULL, -1, true, true, true};
  std::vector<double> values[2];
  bool used = true;
  for (int from_used = 0; from_used < 2; ++from_used) {
    scratch_drop();
    scratch_open_step();
    if (from_used != 0) used = coretest::leave_used_idle_blocks(uint64_t{1} << 20, 0x7F);
    {
      MeSystem sys(setup_of(c));
      EXPECT_GE(sys.Solve(1e-12), 1);
      for (int32_t i = 0; i < nFCV; ++i)
        for (int k = 0; k < 3; ++k) values[from_used].push_back(sys.unknown(i, k));
    }
    scratch_close_step();
    scratch_drop();
    restart();
  }
  ASSERT_TRUE(used);
  ASSERT_EQ(values[0].size(), values[1].size());
  for (size_t k = 0; k < values[0].size(); ++k) ASSERT_EQ(values[0][k], values[1][k]) << k;
}

// A subdomain within its targets is left out of the following sweeps,
// its cells' faces skipped in the walk: the cells of the open subdomain,
// swept after and between them, still meet their own equations.
TEST_F(CoupledMgMomentumTest, AnAcceptedSubdomainIsSkippedAndTheOtherConverges) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    SMeSetup s;
    s.ff_plane = 2;
    s.reversed = reversed;
    MeSystem sys(s);
    ASSERT_EQ(nSubdom, 2);
    sys.Prepare();
    double res0 = 0.0, res = 0.0;
    EXPECT_GE(sys.Run(1e-12, &res0, &res, 1e3), 1);
    double open = 0.0, accepted = 0.0;
    for (int32_t i = 0; i < nFCV; ++i)
      for (int c = 0; c < 3; ++c) {
        double& worst = pFCV[i]->subdomain->index == 0 ? open : accepted;
        worst = std::max(worst, std::fabs(sys.DenseResidual(i, c)));
      }
    EXPECT_LT(open, 1e-9);
    EXPECT_GT(accepted, 1e-6);  // left as the first visit made it
    restart();
  }
}

TEST_F(CoupledMgMomentumTest, NoUnknownsReturnZeroWithoutAMessage) {
  MGLevelSet empty{};
  const double* eps[3] = {nullptr, nullptr, nullptr};
  double r0 = -1.0, r = -1.0;
  EXPECT_EQ(MG_coupled_momentum_solve(&empty, 31, 31, 2, nullptr, nullptr, nullptr, eps, &r0, &r),
            ME_SOLVE_NOTHING_OR_STOPPED);
  EXPECT_EQ(log_text(), "");
}

// The sweep count line names the step that runs, not the last results file.
TEST_F(CoupledMgMomentumTest, ASystemWithinItsTargetsTakesOneVisit) {
  MeSystem sys(SMeSetup{});
  CurrentIteration = 7;
  RunState.iteration = 0;
  EXPECT_EQ(sys.Solve(1e10), 1);
  CurrentIteration = 0;
  EXPECT_NE(log_text().find("Tstep= 7, ME_sweep_it_through=       3 \n"), std::string::npos);
  EXPECT_EQ(log_text().find("REPEAT"), std::string::npos);
}

// With one level every pass makes 30 sweeps there; unmet targets repeat
// the pass with 9 and then 27 inner sweeps, never more than three passes,
// and the unconverged end is reported but still returns the visits.
TEST_F(CoupledMgMomentumTest, OneLevelRepeatsThreePassesOf30Sweeps) {
  MeSystem sys(SMeSetup{});
  sys.low = sys.finest;
  double res0 = 0.0, res = 0.0;
  EXPECT_EQ(sys.Solve(1e-30, &res0, &res), 1);
  EXPECT_LT(res, res0);
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "REPEAT ME_sweep\n"), 2u);
  EXPECT_NE(log.find("ME_sweep inner it set to  3\nREPEAT ME_sweep\nME_sweep inner it set to  9\n"
                     "REPEAT ME_sweep\nME_sweep inner it set to 27\n"),
            std::string::npos);
  EXPECT_NE(log.find("success= 0 last= 0 task= 1\n\n"), std::string::npos);
  EXPECT_NE(log.find("ME_sweep_it_through=      90 \n"), std::string::npos);
  EXPECT_EQ(SolverWarnings[1].occur_flag, 1);
}

// A zero block fails its first pivot even with no off-diagonal sum (a
// zero pivot passed a bare "p >= 1e-6 OD" test): relaxation leaves the
// cell's values (one level, so no coarse correction reaches it), the
// others are relaxed, the warning pair comes once per solve.
TEST_F(CoupledMgMomentumTest, AFailedPivotLeavesTheCellAndWarnsOnce) {
  MeSystem sys(SMeSetup{});
  sys.low = sys.finest;
  sys.ZeroCell(5);
  pFCV[5]->Us[1] = 7.0;
  sys.Solve(1e-6);
  EXPECT_EQ(sys.unknown(5, 0), 7.0);
  EXPECT_EQ(no_LU[5], 1);
  EXPECT_EQ(no_LU[4], 0);
  for (int32_t i = 0; i < nFCV; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(sys.unknown(i, k)));
  EXPECT_NE(sys.unknown(4, 0), 0.0);
  EXPECT_EQ(count_of(log_text(), "WARNING: momentum equations: LU-decomposition nearly failed,nCV=5 \n"
                                 "         omega for ME is set to zero\n"),
            1u);
}

// Any allocation of a solve failing (the per-sweep visited marks
// included, which once skipped the sweep silently) returns -1 and leaves
// no work array behind.
TEST_F(CoupledMgMomentumTest, EveryFailedAllocationReturnsMinusOne) {
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    MeSystem sys(SMeSetup{});
    sys.Prepare();
    MemTrackingSwitch.store(1);
    const uint32_t before = Count_mem;
    m_alloc_fail_after(k);
    const int r = sys.Run(1e-12);
    m_alloc_fail_after(-1);
    EXPECT_EQ(Count_mem, before);
    MemTrackingSwitch.store(0);
    if (r >= 1) {
      EXPECT_GT(k, 5);
      break;
    }
    EXPECT_EQ(r, ME_SOLVE_OUT_OF_MEMORY);
    EXPECT_NE(log_text().find("mg(): ERROR: Can not allocate memory source/SOLVER/solver/ff_coupled_mg_momentum"),
              std::string::npos);
    EXPECT_EQ(log_text().find("ME_sweep_it_through"), std::string::npos);
    restart();
  }
}

TEST_F(CoupledMgMomentumTest, AFailedCoarseBlockKeepsNoCoarseBlock) {
  MeSystem sys(SMeSetup{});
  m_alloc_fail_after(3);
  EXPECT_EQ(ME_restrict_blocks(&sys.set, sys.low, sys.finest, ME_BUILD_BLOCKS), -1);
  m_alloc_fail_after(-1);
  for (auto* table : add_3_lvl) {
    if (table == nullptr) continue;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(table[r][c], nullptr);
  }
  EXPECT_NE(log_text().find("mg(): ERROR: Can not allocate memory source/SOLVER/solver/ff_coupled_mg_momentum"),
            std::string::npos);
}

// Every coarse block is the plain sum of its members' blocks; symmetric
// blocks share their upper arrays, and the release empties every level.
TEST_F(CoupledMgMomentumTest, CoarseBlocksSumTheirMembers) {
  for (uint8_t mode : {ME_BLOCKS_SYMMETRIC, ME_BLOCKS_FULL}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SMeSetup s;
    s.block_mode = mode;
    s.coupling[1][0] = 0.7;
    MeSystem sys(s);
    for (int32_t i = 0; i < nFCV; ++i) add_3[0][0][i] = 1.0 + i, add_3[2][1][i] = 0.5 * i;
    ASSERT_EQ(ME_restrict_blocks(&sys.set, sys.low, sys.finest, ME_BUILD_BLOCKS), 1);
    for (int8_t L = sys.finest; L > sys.low; --L) {
      double*** fine = L == sys.finest ? add_3 : add_3_lvl[L];
      double*** coarse = add_3_lvl[L - 1];
      uint32_t offset = 0;
      for (uint32_t k = 0; k < sys.set.nmult[L - 1]; offset += sys.set.kRF[L][k], ++k)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (uint32_t m = 0; m < sys.set.kRF[L][k]; ++m) sum += fine[r][c][sys.set.iRFs[L][offset + m]];
            EXPECT_DOUBLE_EQ(coarse[r][c][k], sum);
          }
      if (sys.set.nmult[L - 1] > 0) {
        EXPECT_EQ(coarse[0][1] == coarse[1][0], mode == ME_BLOCKS_SYMMETRIC);
      }
    }
    ME_restrict_blocks(&sys.set, sys.low, sys.finest, MG_RELEASE);
    for (auto* table : add_3_lvl) {
      if (table == nullptr) continue;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(table[r][c], nullptr);
    }
  }
}

}  // namespace
