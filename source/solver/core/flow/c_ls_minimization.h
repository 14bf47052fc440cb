// Constrained least squares for the one-sided face-derivative stencils and
// the heat-flux vectors of solid cells: minimise |A x - b|^2 under a few
// exact linear constraints. One workspace serves every face of a sweep and
// only grows, so a sweep allocates only when a larger problem comes.
#pragma once

#include <cstdint>

struct CLSWorkspace {
  double* A;      // objective matrix, a x b, column-major
  double* Bt;     // constraint matrix, b x c, one constraint per column
  double* d;      // constraint right-hand side, c entries
  double* b;      // objective target, m entries
  double* gamma;  // solution, b entries
  double* buf_v;  // work vector of the factorisation, m entries
  double* Z;      // work matrix, m x m
  double* Q;      // work matrix, m x m
  int32_t* piv;   // column pivots, m entries
  int32_t* piv1;  // second pivot list, m entries
  int32_t cap_a, cap_b, cap_c;  // sizes the arrays were made for

  CLSWorkspace() { Init(); }
  ~CLSWorkspace() { Release(); }
  CLSWorkspace(const CLSWorkspace&) = delete;
  CLSWorkspace& operator=(const CLSWorkspace&) = delete;

  // All pointers null, capacities 0 (no release).
  void Init();
  // Makes room for a objective rows, b variables and c constraints; does
  // nothing when the capacities already cover them. `with_problem` also
  // makes A, Bt, d, b and gamma. 1 on success, 0 (workspace empty) when
  // memory ran out.
  int Reserve(int32_t a, int32_t b, int32_t c, bool with_problem);
  void Release();
};

// Results of ls_minimize.
enum : int { LS_FAILED = 0, LS_FIXED_BY_CONSTRAINTS = 1, LS_MINIMISED = 2 };

// Finds x (n_var values) minimising |A x - b|^2 (A: n_obj x n_var) subject
// to Bt^T x = d (Bt: n_var x n_con). A constraint beyond the rank of Bt must
// hold within `tol`. A, Bt, b and d are overwritten. Returns LS_FAILED (the
// caller falls back to its simple formula), LS_FIXED_BY_CONSTRAINTS or
// LS_MINIMISED. The workspace must have been reserved for the sizes.
int ls_minimize(double* A, double* Bt, double* b, double* d, int n_obj, int n_var, int n_con, double tol,
                CLSWorkspace* ws, double* x);
