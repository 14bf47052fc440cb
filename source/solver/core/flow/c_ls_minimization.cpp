/*
 * Solves a small least-squares problem under linear constraints by the null-space method. A
 * pivoted QR of the constraint matrix turns the unknowns into a basis where the leading rank
 * components y follow from the constraints alone. The remaining components z are fitted to the
 * objective by a second pivoted QR, and the result is turned back at the end. The caller reserves
 * the workspace first, since both factorisations write into its buffers.
 */
#include "solver/core/flow/c_ls_minimization.h"

#include <algorithm>
#include <cmath>

#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_q_vect.h"

namespace {

// Rank tolerance of both factorisations (squared column norms).
constexpr double kRankTolerance = 1e-15;

bool covers(const CLSWorkspace& ws, int32_t a, int32_t b, int32_t c) {
  return ws.buf_v != nullptr && a <= ws.cap_a && b <= ws.cap_b && c <= ws.cap_c;
}

uint32_t count(int32_t n) { return static_cast<uint32_t>(std::max(n, 0)); }

// Every constraint past the rank must be met by y within tol.
bool dependent_constraints_hold(const double* r, int n_var, int n_con, int rank, const double* y,
                                const double* d, double tol) {
  for (int i = rank; i < n_con; ++i) {
    double s = 0.0;
    for (int j = 0; j < rank; ++j) s += r[j + i * n_var] * y[j];
    // Written as a negated <= so that a NaN residual counts as a violated constraint.
    if (!(std::fabs(s - d[i]) <= tol)) return false;
  }
  return true;
}

// Minimises over the components z that the constraints leave free; x holds
// (y, 0) on entry and (y, z) on success, still in the constraints' basis.
bool solve_free_part(double* A, const double* f, double* b, int n_obj, int n_var, int rank, CLSWorkspace* ws,
                     double* x) {
  const int n_free = n_var - rank;
  // Fewer objective rows than free components cannot determine z: with n_var 4 and rank 2, at
  // least two rows are needed.
  if (n_obj < n_free) return false;
  qr_apply_right(A, n_obj, f, n_var, rank);
  // With A now in the rotated basis, the share of the known y moves to the target, leaving a plain
  // least-squares problem in z.
  for (int i = 0; i < n_obj; ++i) {
    double fixed = 0.0;
    for (int j = 0; j < rank; ++j) fixed += A[i + j * n_obj] * x[j];
    b[i] -= fixed;
  }
  double* free_part = A + rank * n_obj;
  // buf_v can be reused because the final qr_apply_q works from Bt alone; a rank below n_free
  // means z is not unique.
  if (qr_householder_pivot(free_part, n_obj, n_free, kRankTolerance, ws->buf_v, ws->piv1) < n_free) return false;
  qr_apply_qt(free_part, n_obj, n_free, b, 1);
  solve_upper(free_part, n_obj, n_free, b, x + rank);
  apply_row_swaps_reverse(ws->piv1, x + rank, n_free, 1);
  return true;
}

}  // namespace

void CLSWorkspace::Init() {
  A = Bt = d = b = gamma = buf_v = Z = Q = nullptr;
  piv = piv1 = nullptr;
  cap_a = cap_b = cap_c = 0;
}

void CLSWorkspace::Release() {
  m_free(&A), m_free(&Bt), m_free(&d), m_free(&b), m_free(&gamma);
  m_free(&buf_v), m_free(&Z), m_free(&Q), m_free(&piv), m_free(&piv1);
  cap_a = cap_b = cap_c = 0;
}

int CLSWorkspace::Reserve(int32_t a, int32_t b_, int32_t c, bool with_problem) {
  // gamma stands for all five problem arrays, which are made together.
  if (covers(*this, a, b_, c) && (!with_problem || gamma != nullptr || b_ <= 0)) return 1;
  // Growing discards the old contents and pointers, including the problem arrays when with_problem
  // is false.
  Release();
  const uint32_t m = count(std::max({a, b_, c, 0}));
  bool ok = m_alloc_array_8(m, &buf_v, mem__c_ls_minimization__buf_v) &&
            m_alloc_array_8(m * m, &Z, mem__c_ls_minimization__Z) &&
            m_alloc_array_8(m * m, &Q, mem__c_ls_minimization__Q) &&
            m_alloc_array_4a(m, &piv, mem__c_ls_minimization__piv) &&
            m_alloc_array_4a(m, &piv1, mem__c_ls_minimization__piv1);
  if (ok && with_problem)
    ok = m_alloc_array_8(count(a) * count(b_), &A, mem__c_ls_minimization__A) &&
         m_alloc_array_8(count(b_) * count(c), &Bt, mem__c_ls_minimization__Bt) &&
         m_alloc_array_8(count(c), &d, mem__c_ls_minimization__d) &&
         m_alloc_array_8(a > 0 ? m : 0, &b, mem__c_ls_minimization__b) &&
         m_alloc_array_8(count(b_), &gamma, mem__c_ls_minimization__gamma);
  if (!ok) {
    Release();
    return 0;
  }
  cap_a = a, cap_b = b_, cap_c = c;
  return 1;
}

int ls_minimize(double* A, double* Bt, double* b, double* d, int n_obj, int n_var, int n_con, double tol,
                CLSWorkspace* ws, double* x) {
  const int rank = qr_householder_pivot(Bt, n_var, n_con, kRankTolerance, ws->buf_v, ws->piv);
  // Fewer than two independent constraints are refused, so n_con of 1 always fails.
  if (rank < 2) return LS_FAILED;
  // The factorisation reordered the columns of Bt, so d must follow before the triangular solve.
  apply_row_swaps(ws->piv, d, n_con, 1);
  std::fill(x, x + n_var, 0.0);
  solve_upper_transposed(Bt, n_var, rank, d, x);
  if (!dependent_constraints_hold(Bt, n_var, n_con, rank, x, d, tol)) return LS_FAILED;
  int result = LS_FIXED_BY_CONSTRAINTS;
  if (rank < n_var) {
    if (!solve_free_part(A, Bt, b, n_obj, n_var, rank, ws, x)) return LS_FAILED;
    result = LS_MINIMISED;
  }
  // x holds (y, z) until here; multiplying by Q returns it to the caller's variables.
  qr_apply_q(Bt, n_var, rank, x, 1);
  return result;
}
