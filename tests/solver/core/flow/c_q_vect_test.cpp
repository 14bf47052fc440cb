// Dense QR kernels: a factorisation reproduces its matrix (Q R = A P) with
// an orthogonal Q, pivoting picks the largest column, rank-deficient and
// null matrices stop early, and the triangular solves and swaps invert
// what they should.
#include "solver/core/flow/c_q_vect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Matrix = std::vector<double>;  // column-major

// Column-major access: m is the stored row count and may exceed the triangle in use, so (1, 2)
// with m = 4 is entry 9.
double& at(Matrix& a, int m, int r, int c) { return a[r + c * m]; }

// R taken from the factorised storage: the upper triangle, zero below.
Matrix upper_part(const Matrix& f, int m, int n) {
  Matrix r(f.size(), 0.0);
  // The bound i < m matters for wide matrices: column 2 of a 2 x 3 matrix has rows 0 and 1 only,
  // so running to the diagonal would leave the column.
  for (int c = 0; c < n; ++c)
    for (int i = 0; i <= c && i < m; ++i) r[i + c * m] = f[i + c * m];
  return r;
}

// Plain product of a (m x k) and b (k x n), independent of the kernels under test; out starts at
// zero because the loop accumulates into it.
Matrix multiply(const Matrix& a, int m, int k, const Matrix& b, int n) {
  Matrix out(size_t(m) * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < k; ++j) out[i + c * m] += a[i + j * m] * b[j + c * k];
  return out;
}

// One factorisation: a is m x n by columns, rank the expected return value. Without pivoting the
// kernel gets a null pivot array.
struct SQrCase {
  const char* id;
  int m, n;
  Matrix a;
  bool pivoting;
  int rank;
};

TEST(QVect, FactorisationReproducesTheMatrixWithOrthogonalQ) {
  // In the dependent case the third column is 2 times the first plus 3 times the second, (2, 3,
  // 5), so the rank is 2. The wide case cannot exceed its 2 rows.
  const SQrCase cases[] = {
      {"tall full rank", 4, 3, {1, 2, 0, 1, 0, 1, 3, 1, 2, 2, 1, 0}, true, 3},
      {"tall, no pivots", 4, 3, {1, 2, 0, 1, 0, 1, 3, 1, 2, 2, 1, 0}, false, 3},
      {"wide", 2, 3, {1, 0, 2, 1, 0, 5}, true, 2},
      {"dependent third column", 3, 3, {1, 0, 1, 0, 1, 1, 2, 3, 5}, true, 2},
      {"negative leading entries", 3, 2, {-4, 1, 1, -1, -3, 2}, true, 2},
      {"square 1x1", 1, 1, {-2.5}, true, 1},
  };
  for (const SQrCase& c : cases) {
    SCOPED_TRACE(c.id);
    Matrix f = c.a, work(c.m);
    std::vector<int32_t> piv(c.n, -1);
    const int rank = qr_householder_pivot(f.data(), c.m, c.n, 1e-15, work.data(), c.pivoting ? piv.data() : nullptr);
    ASSERT_EQ(rank, c.rank);
    Matrix q(size_t(c.m) * c.m);
    // Q is formed as the full m x m matrix even when the rank is smaller, so the orthogonality
    // check covers all m columns.
    qr_form_q(f.data(), c.m, rank, q.data());
    const Matrix qtq = [&] {
      Matrix t(q.size());
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.m; ++j) t[i + j * c.m] = q[j + i * c.m];
      return multiply(t, c.m, c.m, q, c.m);
    }();
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.m; ++j) EXPECT_NEAR(qtq[i + j * c.m], i == j ? 1.0 : 0.0, 1e-12);
    // The factors describe A with its columns swapped, so the same swaps go onto a fresh copy of A
    // before comparing.
    Matrix ap = c.a;
    if (c.pivoting) apply_column_swaps(piv.data(), ap.data(), c.m, c.n);
    const Matrix qr = multiply(q, c.m, c.m, upper_part(f, c.m, c.n), c.n);
    // Columns past the rank keep an unreduced remainder; compare those whole
    // columns through Q^T instead.
    for (int col = 0; col < rank; ++col)
      for (int i = 0; i < c.m; ++i) EXPECT_NEAR(qr[i + col * c.m], ap[i + col * c.m], 1e-12) << i << "," << col;
    Matrix qt_ap = ap;
    qr_apply_qt(f.data(), c.m, rank, qt_ap.data(), c.n);
    // Only rows on or above the diagonal and within the rank belong to R; in the wide case column
    // 0 compares one row, column 2 both.
    for (int col = 0; col < c.n; ++col)
      for (int i = 0; i < std::min(rank, col + 1); ++i) EXPECT_NEAR(qt_ap[i + col * c.m], f[i + col * c.m], 1e-12);
  }
}

TEST(QVect, PivotingTakesTheLargestRemainingColumnFirstTiesToTheFirst) {
  // Columns of squared norms 1, 9, 9: the second comes first.
  Matrix a = {1, 0, 0, 0, 3, 0, 0, 0, 3}, work(3);
  std::vector<int32_t> piv(3, -1);
  ASSERT_EQ(qr_householder_pivot(a.data(), 3, 3, 1e-15, work.data(), piv.data()), 3);
  // Entries are swap partners step by step, not a permutation, so 2 may occur twice. After the
  // first swap the column of norm 1 sits at position 1 and trades with column 2; the last step
  // keeps its place.
  EXPECT_EQ(piv[0], 1);
  EXPECT_EQ(piv[1], 2);
  EXPECT_EQ(piv[2], 2);
  // The sign of R's diagonal is left open; only its size, the column's length, is checked.
  EXPECT_NEAR(std::fabs(a[0]), 3.0, 1e-15);
}

TEST(QVect, NullLeadingColumnStopsAtOnceWithoutPivotsAndOnlyWhenAllAreNullWithPivots) {
  // The first column counts as null because its squared length, 1e-18, is below the 1e-15
  // tolerance, although the length 1e-9 is not.
  const Matrix original = {0, 1e-9, 0, 2, 1, 1};
  Matrix a = original, work(3);
  EXPECT_EQ(qr_householder_pivot(a.data(), 3, 2, 1e-15, work.data(), nullptr), 0);
  EXPECT_EQ(a, original);

  std::vector<int32_t> piv(2, -1);
  EXPECT_EQ(qr_householder_pivot(a.data(), 3, 2, 1e-15, work.data(), piv.data()), 1);
  EXPECT_EQ(piv[0], 1);

  Matrix null = {0, 1e-9, 0, 0, 0, 1e-10};
  const Matrix kept = null;
  EXPECT_EQ(qr_householder_pivot(null.data(), 3, 2, 1e-15, work.data(), piv.data()), 0);
  EXPECT_EQ(null, kept);
  // piv still held 1 in front from the previous call, so this also shows that an immediate stop
  // leaves identity swaps behind.
  EXPECT_EQ(piv, (std::vector<int32_t>{0, 1}));
}

TEST(QVect, QTimesQTransposeRestoresAVectorAndApplyRightMatchesTheProduct) {
  Matrix f = {2, 1, 1, 0, 1, 3, 1, 1, 4, 0, 2, 1}, work(4);
  ASSERT_EQ(qr_householder_pivot(f.data(), 4, 3, 1e-15, work.data(), nullptr), 3);
  const Matrix v = {0.5, -1.5, 2.0, 7.0};
  Matrix w = v;
  qr_apply_qt(f.data(), 4, 3, w.data(), 1);
  qr_apply_q(f.data(), 4, 3, w.data(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], v[i], 1e-12);

  Matrix p = {1, 0, 2, -1, 3, 1, 0, 2};  // 2 rows x 4 columns
  Matrix q(16);
  qr_form_q(f.data(), 4, 3, q.data());
  const Matrix expected = multiply(p, 2, 4, q, 4);
  qr_apply_right(p.data(), 2, f.data(), 4, 3);
  for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], expected[i], 1e-12);
}

TEST(QVect, TriangularSolvesInvertTheTriangleAndItsTranspose) {
  // Leading 3x3 triangle of a 4-row array; the fourth row is noise.
  Matrix r = {2, 99, 99, 99, 1, 4, 99, 99, -1, 3, 0.5, 99};
  const Matrix x_true = {1, -2, 3};
  Matrix b(3, 0.0), bt(3, 0.0), x(3), y(3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // b takes the upper triangle by rows, giving (-3, 1, 1.5); bt reads the same entries with
      // the indices exchanged, giving (2, -7, -5.5). The 99s enter neither, so a solver reading
      // one would miss x_true.
      if (j >= i) b[i] += at(r, 4, i, j) * x_true[j];
      if (i >= j) bt[i] += at(r, 4, j, i) * x_true[j];
    }
  solve_upper(r.data(), 4, 3, b.data(), x.data());
  solve_upper_transposed(r.data(), 4, 3, bt.data(), y.data());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i], x_true[i], 1e-14);
    EXPECT_NEAR(y[i], x_true[i], 1e-14);
  }
}

TEST(QVect, ReverseSwapsUndoForwardSwaps) {
  // Forward, 0 trades with 2, 1 with 3, then 2 with 3: 10 11 12 13 becomes 12 11 10 13, 12 13 10
  // 11, 12 13 11 10. The swaps overlap, so undoing them must run from the last to the first.
  const std::vector<int32_t> piv = {2, 3, 3, 3};
  const Matrix v = {10, 11, 12, 13};
  Matrix w = v;
  apply_row_swaps(piv.data(), w.data(), 4, 1);
  EXPECT_EQ(w, (Matrix{12, 13, 11, 10}));
  apply_row_swaps_reverse(piv.data(), w.data(), 4, 1);
  EXPECT_EQ(w, v);

  Matrix cols = {1, 1, 2, 2, 3, 3};  // 2 x 3
  const std::vector<int32_t> cpiv = {2, 1, 2};
  apply_column_swaps(cpiv.data(), cols.data(), 2, 3);
  EXPECT_EQ(cols, (Matrix{3, 3, 2, 2, 1, 1}));
}

}  // namespace
