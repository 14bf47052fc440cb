// Constrained least squares: the result meets every constraint and matches
// the minimiser of the normal (KKT) equations; too few or inconsistent
// constraints fail; as many constraints as variables ignore the objective.
// The workspace only grows and leaves nothing behind when memory runs out.
#include "solver/core/flow/c_ls_minimization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/runtime/m_alloc.h"

namespace {

using Vec = std::vector<double>;

struct SProblem {
  int n_obj, n_var, n_con;
  Vec A;   // n_obj x n_var, column-major
  Vec Bt;  // n_var x n_con
  Vec b, d;
};

// Solves the square system M z = r by Gaussian elimination with partial
// pivoting (M column-major, n x n).
Vec gauss(Vec M, Vec r, int n) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(M[i + k * n]) > std::fabs(M[p + k * n])) p = i;
    for (int j = 0; j < n; ++j) std::swap(M[k + j * n], M[p + j * n]);
    std::swap(r[k], r[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = M[i + k * n] / M[k + k * n];
      for (int j = k; j < n; ++j) M[i + j * n] -= f * M[k + j * n];
      r[i] -= f * r[k];
    }
  }
  Vec z(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = r[i];
    for (int j = i + 1; j < n; ++j) s -= M[i + j * n] * z[j];
    z[i] = s / M[i + i * n];
  }
  return z;
}

// The reference minimiser from [A^T A, Bt; Bt^T, 0] (x, mu) = (A^T b, d).
Vec kkt_solution(const SProblem& p) {
  const int n = p.n_var + p.n_con;
  Vec M(size_t(n) * n, 0.0), r(n, 0.0);
  for (int i = 0; i < p.n_var; ++i) {
    for (int j = 0; j < p.n_var; ++j)
      for (int k = 0; k < p.n_obj; ++k) M[i + j * n] += p.A[k + i * p.n_obj] * p.A[k + j * p.n_obj];
    for (int k = 0; k < p.n_obj; ++k) r[i] += p.A[k + i * p.n_obj] * p.b[k];
    for (int c = 0; c < p.n_con; ++c) {
      M[i + (p.n_var + c) * n] = p.Bt[i + c * p.n_var];
      M[(p.n_var + c) + i * n] = p.Bt[i + c * p.n_var];
    }
  }
  for (int c = 0; c < p.n_con; ++c) r[p.n_var + c] = p.d[c];
  Vec z = gauss(M, r, n);
  z.resize(p.n_var);
  return z;
}

int solve(SProblem p, CLSWorkspace* ws, Vec* x, double tol = 1e-10) {
  EXPECT_EQ(ws->Reserve(p.n_obj, p.n_var, p.n_con, false), 1);
  p.b.resize(std::max({p.n_obj, p.n_var, p.n_con}), 0.0);
  x->assign(p.n_var, 0.0);
  return ls_minimize(p.A.data(), p.Bt.data(), p.b.data(), p.d.data(), p.n_obj, p.n_var, p.n_con, tol, ws,
                     x->data());
}

void expect_constraints_met(const SProblem& p, const Vec& x) {
  for (int c = 0; c < p.n_con; ++c) {
    double s = 0.0;
    for (int i = 0; i < p.n_var; ++i) s += p.Bt[i + c * p.n_var] * x[i];
    EXPECT_NEAR(s, p.d[c], 1e-10) << "constraint " << c;
  }
}

struct SCase {
  const char* id;
  SProblem p;
  int expected;
  bool unique_kkt;  // the reference system is regular (no dependent constraint)
};

TEST(LsMinimization, ResultsMeetTheConstraintsAndMatchTheReferenceMinimiser) {
  const SCase cases[] = {
      // A one-sided stencil shape: 4 coefficients and lambda; sum of
      // coefficients 1 and two geometric rows; weighted preference for c1 = 1.
      {"stencil",
       {5, 5, 3,
        {1, 0, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0.9, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 0, 0, 1, 0.5, 1.5, -1, 0, 0.5, -0.5, 0.25, 0},
        {1, 0, 0, 0, 0},
        {1, 0, 0}},
       LS_MINIMISED, true},
      {"redundant consistent constraint",
       {3, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1, 1, -1, 0, 2, 0, 1}, {3, 1, 2}, {1, 0, 1}},
       LS_MINIMISED, false},
      {"square constraints ignore the objective",
       {2, 2, 2, {5, 7, 1, 3}, {1, 1, 1, -1}, {100, -100}, {4, 2}},
       LS_FIXED_BY_CONSTRAINTS, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    CLSWorkspace ws;
    Vec x;
    ASSERT_EQ(solve(c.p, &ws, &x), c.expected);
    expect_constraints_met(c.p, x);
    if (c.unique_kkt) {
      const Vec ref = kkt_solution(c.p);
      for (int i = 0; i < c.p.n_var; ++i) EXPECT_NEAR(x[i], ref[i], 1e-10) << i;
    }
  }
  // Square case: the constraints alone give x = (3, 1).
  CLSWorkspace ws;
  Vec x;
  solve(cases[2].p, &ws, &x);
  EXPECT_NEAR(x[0], 3.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
}

TEST(LsMinimization, FailuresReturnZero) {
  const SCase cases[] = {
      {"rank one constraints", {2, 2, 2, {1, 0, 0, 1}, {1, 1, 2, 2}, {1, 1}, {1, 2}}, LS_FAILED, false},
      {"inconsistent dependent constraint",
       {3, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1, 1, -1, 0, 2, 0, 1}, {3, 1, 2}, {1, 0, 1.5}},
       LS_FAILED, false},
      {"objective too short for the free part", {1, 4, 2, {1, 1, 1, 1}, {1, 1, 1, 1, 1, 0, -1, 0}, {1}, {1, 0}},
       LS_FAILED, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    CLSWorkspace ws;
    Vec x;
    EXPECT_EQ(solve(c.p, &ws, &x), c.expected);
  }
}

TEST(LsMinimization, WorkspaceGrowsOnlyAndReleasesEverythingWhenMemoryRunsOut) {
  CLSWorkspace ws;
  ASSERT_EQ(ws.Reserve(6, 5, 3, true), 1);
  const double* z = ws.Z;
  const double* gamma = ws.gamma;
  ASSERT_EQ(ws.Reserve(2, 2, 2, true), 1);
  EXPECT_EQ(ws.Z, z);
  EXPECT_EQ(ws.gamma, gamma);
  EXPECT_EQ(ws.cap_a, 6);

  ASSERT_EQ(ws.Reserve(8, 5, 3, true), 1);
  EXPECT_EQ(ws.cap_a, 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(ws.Q[i], 0.0);

  m_alloc_set_error_sink([](const char*) {});
  for (int32_t k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    CLSWorkspace failing;
    m_alloc_fail_after(k);
    const int ok = failing.Reserve(4, 4, 2, true);
    m_alloc_fail_after(-1);
    if (ok == 1) {
      EXPECT_NE(failing.gamma, nullptr);
      continue;
    }
    EXPECT_EQ(failing.buf_v, nullptr);
    EXPECT_EQ(failing.A, nullptr);
    EXPECT_EQ(failing.cap_a, 0);
  }
  m_alloc_set_error_sink(nullptr);
}

}  // namespace
