// Subdomains without a pressure level: fix cells, flags, the pinned matrix
// rows and the restore of the fix cell after a solve.
#include "solver/core/flow/c_neumann.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/opening_box.h"
#include "support/thread_count.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

// Solves the dense system a x = b by elimination with partial pivoting.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (size_t r = c + 1; r < n; ++r) {
      const double m = a[r][c] / a[c][c];
      for (size_t k = c; k < n; ++k) a[r][k] -= m * a[c][k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n);
  for (size_t c = n; c-- > 0;) {
    double s = b[c];
    for (size_t k = c + 1; k < n; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return x;
}

class NeumannTest : public testsupport::LogTest {
 protected:
  void Build(const SBoxCellsSetup& s) {
    box_.reset();
    box_ = std::make_unique<OpeningBox>(s);
    flags_.assign(nSubdom, -5);
  }
  static SBoxCellsSetup Box(int32_t nx, int32_t ny, int32_t nz) {
    SBoxCellsSetup s;
    s.n[0] = nx;
    s.n[1] = ny;
    s.n[2] = nz;
    return s;
  }
  void TearDown() override {
    free_MatB();
    free_kB_kDB();
    m_free(&ncv_fix);
    m_free(&ref_MatB);
    m_free(&cFix);
    box_.reset();
    LogTest::TearDown();
  }
  // MatB as dense rows.
  static std::vector<std::vector<double>> dense_MatB() {
    std::vector<std::vector<double>> a(nFCV, std::vector<double>(nFCV, 0.0));
    for (int32_t i = 0; i < nFCV; ++i)
      for (uint16_t k = 0; k < kB[i]; ++k) a[i][jB[i][k]] = MatB[i][k];
    return a;
  }

  std::unique_ptr<OpeningBox> box_;
  std::vector<int32_t> flags_;
};

// A subdomain without a cell whose a-faces cover more than half of its
// surface falls back to its most open cell; two subdomains never share one.
TEST_F(NeumannTest, FixCellsOfEverySubdomain) {
  struct Case {
    SBoxCellsSetup setup;
    std::vector<int32_t> fix;
  };
  SBoxCellsSetup split = Box(4, 1, 1);
  split.ff_plane = 2;
  const std::vector<Case> cases = {
      {Box(4, 4, 4), {1}},     // the corner has 3 of 6 sides open, the next cell 4
      {Box(1, 1, 1), {0}},     // a lone cell: nothing open, still its own
      {split, {0, 2}},         // 1 of 6 sides open everywhere: first cell of each
      {Box(3, 1, 1), {1}},     // the middle cell wins over the ends (2/6 > 1/6)
  };
  for (const Case& c : cases) {
    Build(c.setup);
    ASSERT_EQ(find_fix_cells(&ncv_fix), 1);
    EXPECT_EQ(std::vector<int32_t>(ncv_fix, ncv_fix + nSubdom), c.fix) << c.setup.n[0];
    m_free(&ncv_fix);
  }
}

TEST_F(NeumannTest, FlagsOfClosedOpenAndCompressibleSubdomains) {
  Build(Box(4, 4, 4));
  find_neumann_subdomains(flags_.data());
  EXPECT_EQ(flags_, std::vector<int32_t>{1});

  SBoxCellsSetup open = Box(4, 4, 4);
  open.side_type[1] = 4;  // pressure opening on x+
  Build(open);
  m_free(&ref_MatB);
  find_neumann_subdomains(flags_.data());
  EXPECT_EQ(flags_, std::vector<int32_t>{0});

  // A closed compressible box: its compressibility term (1/c^2) V / (dt tau)
  // fixes the level at time steps like the global one, not at local steps
  // so long that the term vanishes beside the face terms; the density of
  // the pressure equation plays no part.
  // Open to a pressure boundary, a compressible region is never closed,
  // however long its steps: the opening holds the level.
  const struct {
    const char* id;
    double local_step, density;
    int8_t x_high;
    int32_t flag;
  } cases[] = {
      {"local step as the global one", 0.5, 1.2, 0, 0},
      {"a dense gas alike", 0.5, 1000.0, 0, 0},
      {"very long local steps", 1e9, 1.2, 0, 1},
      {"very long local steps, open", 1e9, 1.2, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SBoxCellsSetup box = Box(4, 4, 4);
    if (c.x_high != 0) box.side_type[1] = c.x_high;
    Build(box);
    m_free(&ref_MatB);
    box_->record().LC = 1;
    box_->record().slot_sound = 5;
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[5] = 300.0;
    for (int32_t i = 0; i < nFCV; ++i) PressureDensity[i] = c.density;
    std::vector<double> local(nFCV, c.local_step);
    tau = local.data();
    I_arr[85] = 1;  // the plain 1/c^2, no blending at low Mach numbers
    find_neumann_subdomains(flags_.data());
    I_arr[85] = 0;
    tau = nullptr;
    box_->record().LC = 0;
    EXPECT_EQ(flags_, std::vector<int32_t>{c.flag});
  }
}

// A box large enough for its cells to go to the threads, in two subdomains
// behind a plane of fluid/fluid faces, with a pressure opening at either
// end or none: only a subdomain with an opening of its own has its level
// fixed, on any thread count.
TEST_F(NeumannTest, FlagsOfTwoSubdomainsOnAnyThreadCount) {
  const struct {
    int8_t x_low, x_high;
    std::vector<int32_t> flags;
  } cases[] = {
      {0, 0, {1, 1}},
      {0, 4, {1, 0}},
      {4, 0, {0, 1}},
      {4, 4, {0, 0}},
  };
  for (const char* threads : {"1", "8"}) {
    testsupport::ThreadCount count(threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, ends " << int{c.x_low} << " " << int{c.x_high});
      SBoxCellsSetup box = Box(8, 6, 6);
      box.ff_plane = 4;
      box.side_type[0] = c.x_low;
      box.side_type[1] = c.x_high;
      Build(box);
      ASSERT_GE(nFCV, kThreadedItemsMin);
      m_free(&ref_MatB);
      find_neumann_subdomains(flags_.data());
      EXPECT_EQ(flags_, c.flags);
    }
  }
}

// fill_MatB(1) pins the fix cell: diagonal 1, its row and column otherwise 0,
// every other entry as fill_MatB(0) makes it.
TEST_F(NeumannTest, FillMatBPinsTheFixCellOfAClosedBox) {
  Build(Box(4, 4, 4));
  find_neumann_subdomains(flags_.data());
  Neumann_Subdom = flags_.data();
  ASSERT_EQ(fill_MatB(0), 1);
  const auto plain = dense_MatB();
  ASSERT_EQ(fill_MatB(1), 1);
  const auto pinned = dense_MatB();
  Neumann_Subdom = nullptr;
  ASSERT_NE(ncv_fix, nullptr);
  const int32_t f = ncv_fix[0];
  for (int32_t i = 0; i < nFCV; ++i)
    for (int32_t j = 0; j < nFCV; ++j) {
      const double expected = (i == f || j == f) ? (i == j ? 1.0 : 0.0) : plain[i][j];
      ASSERT_EQ(pinned[i][j], expected) << i << "," << j;
    }
}

// The pinned system of a compatible closed box is solved; the restore gives
// the fix cell the value of its own equation, and in the cell-value form
// also removes the volume mean.
TEST_F(NeumannTest, RestoreSatisfiesTheFixCellEquationAndRemovesTheMean) {
  Build(Box(4, 4, 4));
  find_neumann_subdomains(flags_.data());
  ASSERT_EQ(find_fix_cells(&ncv_fix), 1);
  ASSERT_EQ(fill_MatB(0), 1);
  const auto original = dense_MatB();
  std::vector<double> rhs(nFCV);
  for (int32_t i = 0; i < nFCV; ++i) rhs[i] = std::sin(1.0 + i);
  const double mean = std::accumulate(rhs.begin(), rhs.end(), 0.0) / nFCV;
  for (double& r : rhs) r -= mean;
  const std::vector<double> compatible = rhs;

  for (int simple : {1, 0}) {
    ASSERT_EQ(fill_MatB(0), 1);
    rhs = compatible;
    ASSERT_EQ(neumann_mark_matrix(flags_.data(), ncv_fix, &cFix, 1, MatB, jB, kB, kDB, rhs.data()), 1);
    EXPECT_EQ(rhs[ncv_fix[0]], 0.0);
    std::vector<double> x = dense_solve(dense_MatB(), rhs);
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[0] = x[i] + 3.0;
    if (simple == 0) x.assign(nFCV, 0.0);
    neumann_restore_fix(flags_.data(), simple, ncv_fix, &cFix, jB, kB, kDB, x.data());
    EXPECT_EQ(cFix, nullptr);
    EXPECT_NE(log_text().find("simple_matrix=" + std::to_string(simple) + " y[nCV]="), std::string::npos);
    std::vector<double> y(nFCV);
    double volume_sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) {
      y[i] = simple != 0 ? x[i] : pFCV[i]->Us[0];
      volume_sum += pFCV[i]->get_volume() * pFCV[i]->Us[0];
    }
    for (int32_t i = 0; i < nFCV; ++i) {
      double r = -compatible[i];
      for (int32_t j = 0; j < nFCV; ++j) r += original[i][j] * y[j];
      EXPECT_NEAR(r, 0.0, 1e-10) << "simple " << simple << " row " << i;
    }
    if (simple == 0) {
      EXPECT_NEAR(volume_sum, 0.0, 1e-10);
    }
  }
}

}  // namespace
