// ORTHOMIN with D-ILU per subdomain: exact answers on small systems, the
// Laplacian's reduction, the per-subdomain flags, exclusion, the failure
// paths and the restore of the diagonal; the sparse and dense kernels.
#include "solver/core/loop/b_orthmin_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

#include "blockfile/test_support.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/dll/solver_warnings.h"
#include "solver/core/core_fixture.h"

namespace {

using coretest::CellList;
using coretest::SparseMatrix;

// The three -1 defaults cannot come out of a solve as a norm, a ratio or a count, so a value the
// solver leaves unwritten fails its check.
struct Outcome {
  int rc = 0;
  double R = -1.0, ratio = -1.0;
  int32_t it = -1;
};

// Each test gets an empty warning register and a captured log. D_ belongs to the fixture, so a
// test can still read the factors after Solve returns.
class OrthominTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    // The number a registered warning must carry: the iteration limit test looks for this 3 in
    // occur_list.
    CurrentIteration = 3;
  }
  void TearDown() override {
    CurrentIteration = 0;
    free_array2d(&D_);
    free_solver_warnings();
    LogTest::TearDown();
  }

  // Solves m x = b from x; eps_abs per subdomain.
  Outcome Solve(SparseMatrix& m, std::vector<double>& x, std::vector<double>& r,
                const std::vector<double>& eps_abs, double eps_rel = 1e-6, int32_t maxit = 500,
                double stag = 0.0, int32_t restore = 1) {
    // D_ may still hold the factors of an earlier Solve in the same test. On entry r holds the
    // right-hand side b and the solver overwrites it, so a test that needs b afterwards keeps its
    // own copy.
    free_array2d(&D_);
    EXPECT_EQ(D_.Alloc(m.n(), mem__b_orthmin_solver__a), 1);
    Outcome o;
    const int32_t bw = get_matrix_bandwidth(m.n(), m.jA(), m.kA());
    o.rc = orthomin(m.n(), bw, m.A(), m.jA(), m.kA(), m.kD(), x.data(), r.data(), &D_,
                    eps_abs.data(), eps_rel, maxit, &o.R, &o.ratio, &o.it, stag, restore);
    return o;
  }

  CPagedArray D_{};
};

// The solver takes off-diagonal coefficients with the opposite sign: row i stands for a_ii x_i -
// sum a_ij x_j = b_i. The stored 2 and +1 therefore describe the usual matrix with -1 beside the
// diagonal, and the expected solutions below hold only in this reading.
SparseMatrix tridiagonal(uint32_t n) {
  SparseMatrix m(n);
  for (uint32_t i = 0; i < n; ++i) {
    m.set(i, static_cast<int32_t>(i), 2.0);
    if (i > 0) m.set(i, static_cast<int32_t>(i - 1), 1.0);
    if (i + 1 < n) m.set(i, static_cast<int32_t>(i + 1), 1.0);
  }
  m.Build();
  return m;
}

// The five-point Laplacian of a side x side grid.
SparseMatrix laplacian(int32_t side, double diagonal = 4.0) {
  SparseMatrix m(static_cast<uint32_t>(side * side));
  coretest::add_laplacian(m, 0, side, side, diagonal);
  m.Build();
  return m;
}

// The largest absolute entry, 0 for an empty vector.
double max_abs(const std::vector<double>& v) {
  double best = 0.0;
  for (double e : v) best = std::max(best, std::fabs(e));
  return best;
}

// With b = 1 the solution is x_i = (i + 1)(100 - i) / 2: 50 at both ends and 50 * 51 / 2 = 1275 at
// i = 49. Eliminating a tridiagonal matrix creates no fill, so D-ILU drops nothing and is an exact
// factorisation; that is why two iterations must be enough.
TEST_F(OrthominTest, TridiagonalSystemIsSolvedExactly) {
  CellList cells(std::vector<int32_t>(100, 0), 1);
  SparseMatrix m = tridiagonal(100);
  std::vector<double> x(100, 0.0), r(100, 1.0);
  const Outcome o = Solve(m, x, r, {1e-12});
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  EXPECT_LE(o.it, 2);
  EXPECT_NEAR(x[0], 50.0, 1e-9);
  EXPECT_NEAR(x[99], 50.0, 1e-9);
  EXPECT_NEAR(x[49], 1275.0, 1e-9);
  // The solve overwrites the diagonal and restore computes it back, hence a tolerance here and not
  // equality.
  for (uint32_t i = 0; i < 100; ++i) EXPECT_NEAR(m.diagonal(i), 2.0, 1e-12) << i;
  EXPECT_NE(log_text().find("  orthomin: it="), std::string::npos);
}

// No rows and no subdomains: the vectors are empty and their data() may be null, so the solver
// must finish without reading through them. A ratio of 1 means that nothing was reduced.
TEST_F(OrthominTest, EmptySystemConverges) {
  CellList cells({}, 0);
  SparseMatrix m(0);
  m.Build();
  std::vector<double> x, r;
  const Outcome o = Solve(m, x, r, {});
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  EXPECT_EQ(o.it, 0);
  EXPECT_EQ(o.ratio, 1.0);
  EXPECT_EQ(o.R, 0.0);
}

TEST_F(OrthominTest, LaplacianResidualFallsBelowTheRelativeTolerance) {
  const int32_t side = 100;
  CellList cells(std::vector<int32_t>(side * side, 0), 1);
  SparseMatrix m = laplacian(side);
  std::vector<double> x(side * side, 0.0), b(side * side, 1.0), r = b;
  // An absolute tolerance of 0 leaves the relative one to end the solve. It is measured on the
  // preconditioned residual, so the true one is computed from the untouched b.
  const Outcome o = Solve(m, x, r, {0.0}, 1e-6, 2000);
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  EXPECT_LE(o.ratio, 1e-6);
  // The true residual falls with the preconditioned one.
  EXPECT_LE(max_abs(m.residual(x, b)), 1e-4 * max_abs(b));
}

TEST_F(OrthominTest, SubdomainsBelowTheirToleranceDoNotIterate) {
  CellList cells(std::vector<int32_t>(10, 0), 1);
  SparseMatrix m = tridiagonal(10);
  std::vector<double> x(10, 0.0), r(10, 1e-3);
  // The right-hand side of 1e-3 is far below the absolute tolerance of 1.0, so the solve ends
  // before its first iteration. The factorisation has been done by then, which is why the diagonal
  // is already changed.
  const Outcome o = Solve(m, x, r, {1.0}, 1e-6, 500, 0.0, /*restore=*/0);
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  EXPECT_EQ(o.it, 0);
  EXPECT_EQ(o.ratio, 1.0);
  EXPECT_GT(o.R, 0.0);
  // Without restore the matrix keeps its modified diagonal a_ii d_i - 2.
  EXPECT_NEAR(m.diagonal(0), 2.0 * *D_.At(0) - 2.0, 1e-15);
}

// Two independent blocks in two subdomains: each reaches its own solution;
// an excluded third subdomain keeps its x and r.
TEST_F(OrthominTest, SubdomainsConvergeOnTheirOwnAndExcludedOnesAreUntouched) {
  // Rows 0-49 belong to subdomain 0, rows 50-149 to subdomain 1 (a 10 x 10 grid) and rows 150-154
  // to the excluded subdomain 2.
  std::vector<int32_t> sub;
  for (int k = 0; k < 50; ++k) sub.push_back(0);
  for (int k = 0; k < 100; ++k) sub.push_back(1);
  for (int k = 0; k < 5; ++k) sub.push_back(2);
  CellList cells(sub, 3);
  SparseMatrix m(155);
  for (uint32_t i = 0; i < 50; ++i) m.set(i, static_cast<int32_t>(i), 3.0);  // converges at once
  coretest::add_laplacian(m, 50, 10, 10);
  for (uint32_t i = 150; i < 155; ++i) m.set(i, static_cast<int32_t>(i), 0.0);  // would not factorise
  m.Build();
  std::vector<int32_t> skip{0, 0, 1};
  // orthomin has no argument for the variable. Gathering variable 5 just before the solve is what
  // makes that variable's skip flags count in it; the gathered values themselves are not used.
  skip_domain[5] = skip.data();
  std::vector<double> gathered(155, 0.0);
  gather_flowpar(0, 5, gathered.data());

  std::vector<double> x(155, 0.0), b(155, 1.0), r = b;
  // The 7.0 marks the excluded rows, so a write to their x or r would show.
  for (uint32_t i = 150; i < 155; ++i) x[i] = r[i] = 7.0;
  const Outcome o = Solve(m, x, r, {0.0, 0.0, 0.0}, 1e-10, 1000);
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_NEAR(x[i], 1.0 / 3.0, 1e-12);
  std::vector<double> res = m.residual(x, b);
  for (uint32_t i = 50; i < 150; ++i) EXPECT_NEAR(res[i], 0.0, 1e-7) << i;
  for (uint32_t i = 150; i < 155; ++i) {
    EXPECT_EQ(x[i], 7.0);
    EXPECT_EQ(r[i], 7.0);
    // A diagonal still at exactly 0 shows that neither the factorisation nor the restore went
    // through the excluded rows.
    EXPECT_EQ(m.diagonal(i), 0.0);
  }
}

// An excluded row between two active ones: the row above it reads it
// through x in the first residual, the row below it reads it as zero.
TEST_F(OrthominTest, ExcludedNeighbourCountsThroughXAboveAndAsZeroBelow) {
  CellList cells({0, 1, 0}, 2);
  SparseMatrix m = tridiagonal(3);
  std::vector<int32_t> skip{0, 1};
  skip_domain[7] = skip.data();
  std::vector<double> unused(3);
  gather_flowpar(0, 7, unused.data());
  // Row 0 solves 2 x0 - 5 = 1, so x0 = 3, with the 5 taken from the excluded x[1]. Row 2 solves 2
  // x2 - 0 = 1, so x2 = 0.5; had it read the 5 as well, it would give 3 too.
  std::vector<double> x{0.0, 5.0, 0.0}, r{1.0, 9.0, 1.0};
  const Outcome o = Solve(m, x, r, {0.0, 0.0}, 1e-12);
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  EXPECT_NEAR(x[0], 3.0, 1e-14);
  EXPECT_NEAR(x[2], 0.5, 1e-14);
  EXPECT_EQ(x[1], 5.0);
  EXPECT_EQ(r[1], 9.0);
}

// Row 0 has a good pivot and the factorisation breaks down only in row 1. Even so x, r and the
// diagonal must come back as they were, so that the caller can go on with its old values.
TEST_F(OrthominTest, ZeroPivotFailsWithoutTouchingTheSystem) {
  CellList cells(std::vector<int32_t>(3, 0), 1);
  SparseMatrix m(3);
  m.set(0, 0, 1.0);
  m.set(0, 1, 1.0);
  m.set(1, 0, 1.0);
  m.set(1, 1, 1.0);  // 1 - 1*1*1 = 0
  m.set(2, 2, 1.0);
  m.Build();
  std::vector<double> x{1.0, 2.0, 3.0}, r{4.0, 5.0, 6.0};
  const Outcome o = Solve(m, x, r, {0.0});
  EXPECT_EQ(o.rc, ORTHOMIN_FAILED);
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(r, (std::vector<double>{4.0, 5.0, 6.0}));
  EXPECT_EQ(m.diagonal(1), 1.0);
  EXPECT_NE(log_text().find("orthomin(): ERROR: zero pivot in row 1"), std::string::npos);
}

TEST_F(OrthominTest, IterationLimitWarnsAndRegistersKind9) {
  CellList cells(std::vector<int32_t>(400, 0), 1);
  SparseMatrix m = laplacian(20);
  std::vector<double> x(400, 0.0), r(400, 1.0);
  // Two iterations cannot bring a 20 x 20 grid down to 1e-12, so the limit ends the solve.
  const Outcome o = Solve(m, x, r, {0.0}, 1e-12, 2);
  EXPECT_EQ(o.rc, ORTHOMIN_NOT_CONVERGED);
  EXPECT_EQ(o.it, 2);
  EXPECT_NE(log_text().find("Warning: 1005\n"), std::string::npos);
  EXPECT_EQ(SolverWarnings[9].occur_count, 1);
  EXPECT_EQ(SolverWarnings[9].occur_list[0], 3);
}

TEST_F(OrthominTest, StagnationStopsSilently) {
  CellList cells(std::vector<int32_t>(400, 0), 1);
  SparseMatrix m = laplacian(20);
  std::vector<double> x(400, 0.0), r(400, 1.0);
  // With a threshold this large the first iteration already counts as stagnation. The return code
  // is the same as at the iteration limit, but no warning is logged.
  const Outcome o = Solve(m, x, r, {0.0}, 1e-12, 500, /*stag=*/1e9);
  EXPECT_EQ(o.rc, ORTHOMIN_NOT_CONVERGED);
  EXPECT_EQ(o.it, 1);
  EXPECT_EQ(log_text().find("Warning: 1005"), std::string::npos);
}

// A one-row system converges in its first iteration, which a stagnation
// test would also stop: convergence is what the caller is told.
TEST_F(OrthominTest, ConvergenceWinsOverStagnation) {
  CellList cells(std::vector<int32_t>(1, 0), 1);
  SparseMatrix m(1);
  m.set(0, 0, 4.0);
  m.Build();
  // 4 x = 2 starting from x = 1 gives 0.5.
  std::vector<double> x{1.0}, r{2.0};
  const Outcome o = Solve(m, x, r, {0.0}, 1e-6, 500, /*stag=*/1e9);
  EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
  EXPECT_NEAR(x[0], 0.5, 1e-15);
}

// Each round lets one more allocation succeed before the next one fails, until the solve gets
// through. The matrix and the vectors are built anew each time, so a round does not depend on what
// the one before left.
TEST_F(OrthominTest, EveryAllocationFailureReturnsMinusOneAndKeepsXAndR) {
  CellList cells(std::vector<int32_t>(10, 0), 1);
  for (int32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    SparseMatrix m = tridiagonal(10);
    std::vector<double> x(10, 0.5), r(10, 1.0);
    free_array2d(&D_);
    // D_ is allocated before the failure is armed, so the count covers only what orthomin
    // allocates itself. This is also why the test does not go through Solve.
    ASSERT_EQ(D_.Alloc(10, mem__b_orthmin_solver__a), 1);
    Outcome o;
    m_alloc_fail_after(k);
    // The temporary vector with the tolerance lives until the end of the full expression, so its
    // pointer stays valid during the call.
    o.rc = orthomin(10, 1, m.A(), m.jA(), m.kA(), m.kD(), x.data(), r.data(), &D_,
                    std::vector<double>{0.0}.data(), 1e-6, 100, &o.R, &o.ratio, &o.it, 0.0, 1);
    // Disarmed before anything else allocates, above all D_ in the next round.
    m_alloc_fail_after(-1);
    if (o.rc != ORTHOMIN_FAILED) {
      EXPECT_EQ(o.rc, ORTHOMIN_CONVERGED);
      // Guards against a loop that ends too early: at least rounds 0 to 3 must have failed.
      EXPECT_GT(k, 3);
      break;
    }
    EXPECT_EQ(x, std::vector<double>(10, 0.5));
    EXPECT_EQ(r, std::vector<double>(10, 1.0));
    EXPECT_EQ(m.diagonal(4), 2.0);
  }
  EXPECT_NE(log_text().find("\northomin(): ERROR: Can not allocate memory "
                            "source/SOLVER/solver/b_orthmin_solver ("),
            std::string::npos);
}

TEST_F(OrthominTest, PagedVectorsGiveTheSameAnswer) {
  const int32_t side = 400;  // 160000 rows: more than one 1 MB page
  CellList cells(std::vector<int32_t>(side * side, 0), 1);
  SparseMatrix m = laplacian(side, 5.0);
  std::vector<double> x_flat(side * side, 0.0), r(side * side, 1.0);
  const Outcome flat = Solve(m, x_flat, r, {0.0}, 1e-8, 200);
  // The switch is global, so it goes back to 1 right after the paged solve. The solutions are
  // compared bit for bit, which needs both solves to start from identical coefficients.
  flat_storage = 0;
  m.Build();  // the restored diagonal is not bit for bit the first one
  std::vector<double> x_paged(side * side, 0.0);
  r.assign(side * side, 1.0);
  const Outcome paged = Solve(m, x_paged, r, {0.0}, 1e-8, 200);
  flat_storage = 1;
  EXPECT_EQ(flat.rc, ORTHOMIN_CONVERGED);
  EXPECT_EQ(paged.it, flat.it);
  EXPECT_EQ(x_paged, x_flat);
}

/* ============================ sparse kernels ============================ */

TEST(OrthminKernels, Bandwidth) {
  SparseMatrix empty(0);
  empty.Build();
  EXPECT_EQ(get_matrix_bandwidth(0, empty.jA(), empty.kA()), 0);
  SparseMatrix lap(12);
  coretest::add_laplacian(lap, 0, 4, 3);
  lap.Build();
  // In a grid 4 cells wide the neighbour in the next grid row is 4 columns away.
  EXPECT_EQ(get_matrix_bandwidth(12, lap.jA(), lap.kA()), 4);
  SparseMatrix wide(6);
  wide.set(0, 0, 1.0);
  wide.set(5, 0, 1.0);
  wide.set(5, 5, 1.0);
  wide.Build();  // rows without coefficients are skipped
  // The coefficient in row 5, column 0 lies 5 columns from the diagonal.
  EXPECT_EQ(get_matrix_bandwidth(6, wide.jA(), wide.kA()), 5);
}

TEST(OrthminKernels, RelaxMatrixBlendsOverTheFirstPattern) {
  SparseMatrix a1(2), a2(2);
  a1.set(0, 0, 4.0);
  a1.set(0, 1, 2.0);
  a1.set(1, 1, 8.0);
  a2.set(0, 0, 2.0);
  a2.set(0, 1, 10.0);
  a2.set(1, 0, 5.0);  // outside A1's pattern: dropped
  a2.set(1, 1, 4.0);
  a1.Build();
  a2.Build();
  // The factor is the share of the second matrix and the result replaces the first: 0.75 * 4 +
  // 0.25 * 2 = 3.5, 0.75 * 2 + 0.25 * 10 = 4 and 0.75 * 8 + 0.25 * 4 = 7.
  ASSERT_EQ(relax_matrix(2, 0.25, a1.A(), a1.jA(), a1.kA(), a2.A(), a2.jA(), a2.kA()), 1);
  EXPECT_EQ(a1.values()[0], (std::vector<double>{3.5, 4.0}));
  EXPECT_EQ(a1.values()[1], (std::vector<double>{7.0}));
}

TEST(OrthminKernels, FlipOffdiagonalSignKeepsTheDiagonal) {
  SparseMatrix m(3);
  coretest::add_laplacian(m, 0, 3, 1);
  m.Build();
  // The diagonal is first in row 0 but second in row 1, so it has to be found through kD and not
  // by a fixed position.
  flip_offdiag_sign(3, m.A(), m.kA(), m.kD());
  EXPECT_EQ(m.values()[1], (std::vector<double>{-1.0, 4.0, -1.0}));
  EXPECT_EQ(m.values()[0], (std::vector<double>{4.0, -1.0}));
}

TEST(OrthminKernels, GatherAndScatterFollowExclusionAndOffsets) {
  CellList cells({0, 1, 0}, 2);
  for (int i = 0; i < 3; ++i) {
    cells.cell(i).U[4] = 10.0 + i;   // old, slot 4
    cells.cell(i).Us[4] = 20.0 + i;  // new, slot 4
    cells.cell(i).Us[5] = 30.0 + i;
  }
  // The shift is subtracted: in subdomain 0 variable 5 sits at slot 5 - 1 = 4. Subdomain 1 is
  // excluded for this variable.
  std::vector<int32_t> skip{0, 1}, shift{1, 0};
  skip_domain[5] = skip.data();
  glob_to_loc[5] = shift.data();
  std::vector<double> vec(3, -1.0);
  // A first argument of 1 reads the new values Us, 0 the old values U. The entry of the excluded
  // cell keeps its -1.
  gather_flowpar(1, 5, vec.data());  // subdomain 0 holds variable 5 at slot 4
  EXPECT_EQ(vec, (std::vector<double>{20.0, -1.0, 22.0}));
  gather_flowpar(0, 5, vec.data());
  EXPECT_EQ(vec, (std::vector<double>{10.0, -1.0, 12.0}));
  const std::vector<double> back{1.0, 2.0, 3.0};
  scatter_flowpar(1, 5, back.data());
  EXPECT_EQ(cells.cell(0).Us[4], 1.0);
  // The excluded cell keeps its 31, although back offers a 2 for it.
  EXPECT_EQ(cells.cell(1).Us[5], 31.0);
  EXPECT_EQ(cells.cell(2).Us[4], 3.0);
}

/* ============================= dense kernels ============================= */

TEST(OrthminKernels, Solve3x3) {
  // The pivot is searched along a row, so a zero in the first column is no failure: in the second
  // case row 0 has only its column 2 to offer. In the singular case row 1 is twice row 0.
  struct Case {
    const char* id;
    double M[9];
    double b[3];
    int status;
  } cases[] = {
      {"general", {2, 1, 1, 1, 3, 2, 1, 0, 0}, {4, 5, 6}, 1},
      {"first pivot in column 2", {0, 0, 5, 1, 0, 0, 0, 2, 0}, {10, 3, 4}, 1},
      {"second pivot in the higher column", {1, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 2, 3}, 1},
      {"ties in both rows", {1, 1, 0, 1, 2, 2, 0, 1, 3}, {2, 5, 4}, 1},
      {"singular", {1, 2, 4, 2, 4, 8, 1, 1, 1}, {1, 2, 3}, 0},
      {"zero row 0", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Filled with 9 so that the zeros expected after a failure must have been written by the
    // solver.
    double x[3] = {9, 9, 9};
    double M_copy[9];
    std::copy(c.M, c.M + 9, M_copy);
    EXPECT_EQ(solve_3x3(c.M, c.b, x), c.status);
    for (int i = 0; i < 3; ++i) {
      const double lhs = c.M[3 * i] * x[0] + c.M[3 * i + 1] * x[1] + c.M[3 * i + 2] * x[2];
      // After a failure x is zero, so the left side is zero too and not b.
      EXPECT_NEAR(lhs, c.status ? c.b[i] : 0.0, 1e-12);
      if (!c.status) {
        EXPECT_EQ(x[i], 0.0);
      }
    }
    EXPECT_TRUE(std::equal(c.M, c.M + 9, M_copy));
  }
}

// Eigenvectors are the columns of V. They must be orthonormal, and V diag(eig) V^T must give M
// back; this also holds for repeated eigenvalues, where the vectors themselves are not unique.
void expect_eigen_decomposition(const double M[9], const double eig[3], const double V[9]) {
  double norm = 0.0;
  for (int k = 0; k < 9; ++k) norm += M[k] * M[k];
  norm = std::sqrt(norm);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dot = 0.0, rebuilt = 0.0;
      for (int k = 0; k < 3; ++k) {
        dot += V[3 * k + i] * V[3 * k + j];
        rebuilt += V[3 * i + k] * eig[k] * V[3 * j + k];
      }
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
      // The rotations stop when the off-diagonal part is below 1e-8 of the norm.
      EXPECT_NEAR(rebuilt, M[3 * i + j], 1e-7 * norm);
    }
}

TEST_F(OrthominTest, EigenSolverOnTheAcceptanceMatrix) {
  const double M[9] = {2, 1, 0, 1, 2, 0, 0, 0, 3};
  double eig[3], V[9];
  eign_Jackob_3x3(M, eig, V);
  // The block {2, 1; 1, 2} has the eigenvalues 1 and 3, and the last row adds another 3. They are
  // sorted first because the test does not depend on the solver's order.
  std::vector<double> sorted(eig, eig + 3);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(sorted[0], 1.0, 1e-12);
  EXPECT_NEAR(sorted[1], 3.0, 1e-12);
  EXPECT_NEAR(sorted[2], 3.0, 1e-12);
  expect_eigen_decomposition(M, eig, V);
}

TEST_F(OrthominTest, EigenSolverOnADiagonalMatrixRotatesOnce) {
  const double M[9] = {5, 0, 0, 0, -1, 0, 0, 0, 2};
  double eig[3], V[9];
  // The return value counts the rotations. The single one here is the identity, so the eigenvalues
  // keep their places and V is exactly the unit matrix.
  EXPECT_EQ(eign_Jackob_3x3(M, eig, V), 1);
  EXPECT_EQ(std::vector<double>(eig, eig + 3), (std::vector<double>{5, -1, 2}));
  EXPECT_EQ(std::vector<double>(V, V + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(OrthominTest, EigenSolverOnRandomSymmetricMatrices) {
  const unsigned seed = 20261214;
  SCOPED_TRACE(seed);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int trial = 0; trial < 200; ++trial) {
    double M[9];
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) M[3 * i + j] = M[3 * j + i] = u(gen);
    double eig[3], V[9];
    EXPECT_LE(eign_Jackob_3x3(M, eig, V), 51);
    expect_eigen_decomposition(M, eig, V);
  }
  // Needs the fixture's fresh warning register: none of the 200 matrices may raise this warning.
  EXPECT_EQ(SolverWarnings[11].occur_flag, 0);
}

// A tiny coupling between far-apart diagonal values: the rotation must not
// lose the coupling to cancellation.
TEST(OrthminKernels, JacobiRotationKeepsTinyCouplings) {
  const double M[9] = {1e8, 1e-4, 0, 1e-4, -1e8, 0, 0, 0, 1};
  double c = 0.0, s = 0.0;
  jacobi_rotation_3x3(M, 0, 1, &c, &s);
  // theta = (-1e8 - 1e8) / (2 * 1e-4) = -1e12, so the tangent is close to 1 / (2 theta) = -5e-13.
  // Computed as a difference of theta and sqrt(theta^2 + 1) it would vanish, since 1 is lost
  // beside 1e24.
  EXPECT_NEAR(s / c, -5e-13, 1e-25);
  // The entry (0, 2) is already zero, which must give the identity and no division by zero.
  jacobi_rotation_3x3(M, 0, 2, &c, &s);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s, 0.0);
}

}  // namespace
