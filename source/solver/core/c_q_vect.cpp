/*
 * Provides a Householder QR factorisation with its companion products, swaps and triangular
 * solves, and computes conductive heat fluxes in solid cells. The factorisation overwrites its
 * matrix with R on and above the diagonal and the reflection tails below, and the routines that
 * apply Q read this packed form. The heat part sums two-point conduction over the a-faces of a
 * cell, and calc_solid_heat_fluxes stores the resulting vectors for the solid cells.
 */
#include "solver/core/c_q_vect.h"

#include <cmath>
#include <exception>
#include <utility>

#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/c_ls_minimization.h"
#include "solver/core/c_subdom.h"
#include "solver/core/c_tsolid.h"

namespace {

// Storage is by columns with m rows each: with m = 4, row 2 of column 1 is element 6.
inline double& at(double* a, int m, int row, int col) { return a[row + col * m]; }
inline double at(const double* a, int m, int row, int col) { return a[row + col * m]; }

// Squared norm of column `col` from row `from` down.
double tail_norm2(const double* a, int m, int from, int col) {
  double sum = 0.0;
  for (int i = from; i < m; ++i) sum += at(a, m, i, col) * at(a, m, i, col);
  return sum;
}

// The factor 2 / (1 + |v_tail|^2) of reflection k.
double reflection_factor(const double* f, int m, int k) {
  // The first entry of each reflection vector is an implied 1, because its place on the diagonal
  // holds R.
  return 2.0 / (1.0 + tail_norm2(f, m, k + 1, k));
}

// Applies reflection k to the column vector x (m entries).
void reflect(const double* f, int m, int k, double* x) {
  const double* tail = f + k * m;
  double s = x[k];
  for (int i = k + 1; i < m; ++i) s += tail[i] * x[i];
  s *= reflection_factor(f, m, k);
  x[k] -= s;
  for (int i = k + 1; i < m; ++i) x[i] -= s * tail[i];
}

int next_pivot(const double* a, int m, int n, int k, bool pivoting) {
  // Without pivoting the columns keep their order. Otherwise the remaining norms are computed
  // afresh from row k down, and the leftmost column wins a tie.
  if (!pivoting) return k;
  int best = k;
  double best_norm = tail_norm2(a, m, k, k);
  for (int j = k + 1; j < n; ++j) {
    const double norm = tail_norm2(a, m, k, j);
    if (norm > best_norm) best = j, best_norm = norm;
  }
  return best;
}

void swap_columns(double* a, int m, int c0, int c1) {
  if (c0 == c1) return;
  // Whole columns are swapped, including the finished rows of R above the current step, so R stays
  // consistent with the pivots.
  for (int i = 0; i < m; ++i) std::swap(at(a, m, i, c0), at(a, m, i, c1));
}

// Turns column k below the diagonal into (alpha, v_tail) and applies the
// reflection to the columns on its right.
void make_reflection(double* a, int m, int n, int k, double norm2, double* work) {
  const double x0 = at(a, m, k, k);
  // For a column (3, 4), norm2 is 25, alpha -5, head 8 and the tail 0.5. The reflection factor is
  // 2 / 1.25 = 1.6, which maps the column to (-5, 0).
  const double alpha = x0 < 0.0 ? std::sqrt(norm2) : -std::sqrt(norm2);
  const double head = x0 - alpha;  // never 0: alpha has the sign opposite x0
  for (int i = k + 1; i < m; ++i) at(a, m, i, k) /= head;
  at(a, m, k, k) = alpha;
  for (int j = k + 1; j < n; ++j) {
    for (int i = 0; i < m; ++i) work[i] = at(a, m, i, j);
    reflect(a, m, k, work);
    for (int i = k; i < m; ++i) at(a, m, i, j) = work[i];
  }
}

}  // namespace

int qr_householder_pivot(double* a, int m, int n, double tol, double* work, int32_t* piv) {
  if (piv != nullptr)
    for (int j = 0; j < n; ++j) piv[j] = j;
  int k = 0;
  for (; k < m && k < n; ++k) {
    const int p = next_pivot(a, m, n, k, piv != nullptr);
    const double norm2 = tail_norm2(a, m, k, p);
    // The tolerance is compared with a squared norm, so a length threshold of 1e-6 is passed as
    // 1e-12. It must not be negative, or a zero column would lead to a division by 0. NaN also
    // stops the loop, and the returned k counts the reflections made.
    if (!(norm2 > tol)) break;
    if (piv != nullptr) {
      swap_columns(a, m, k, p);
      // Records the swap made at this step, not a final permutation: swapping 0 with 2 and then 1
      // with 2 leaves 2, 2, 2 for three columns. Entries past the stopping step keep their own
      // index, which means no swap.
      piv[k] = p;
    }
    make_reflection(a, m, n, k, norm2, work);
  }
  return k;
}

// Applying the reflections in the order they were made gives the transpose of Q; qr_apply_q runs
// them backwards to give Q itself.
void qr_apply_qt(const double* f, int m, int k, double* b, int cols) {
  for (int c = 0; c < cols; ++c)
    for (int i = 0; i < k; ++i) reflect(f, m, i, b + c * m);
}

void qr_apply_q(const double* f, int m, int k, double* b, int cols) {
  for (int c = 0; c < cols; ++c)
    for (int i = k - 1; i >= 0; --i) reflect(f, m, i, b + c * m);
}

void qr_form_q(const double* f, int m, int k, double* out) {
  for (int c = 0; c < m; ++c)
    for (int i = 0; i < m; ++i) at(out, m, i, c) = i == c ? 1.0 : 0.0;
  qr_apply_q(f, m, k, out, m);
}

// Multiplies p by Q from the right, so each reflection acts on the rows of p, which must have m
// columns.
void qr_apply_right(double* p, int rows, const double* f, int m, int k) {
  for (int i = 0; i < k; ++i) {
    const double factor = reflection_factor(f, m, i);
    const double* tail = f + i * m;
    for (int r = 0; r < rows; ++r) {
      double s = at(p, rows, r, i);
      for (int j = i + 1; j < m; ++j) s += at(p, rows, r, j) * tail[j];
      s *= factor;
      at(p, rows, r, i) -= s;
      for (int j = i + 1; j < m; ++j) at(p, rows, r, j) -= s * tail[j];
    }
  }
}

// Back substitution on the leading n by n triangle. The diagonal is divided by unchecked, so n
// must not exceed the count returned by the factorisation. x may be the same array as b, since
// each b[i] is read before x[i] is written.
void solve_upper(const double* r, int m, int n, const double* b, double* x) {
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= at(r, m, i, j) * x[j];
    x[i] = s / at(r, m, i, i);
  }
}

void solve_upper_transposed(const double* r, int m, int n, const double* b, double* y) {
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    // The indices are exchanged to read the upper triangle as its transpose, which is why this
    // solve runs forwards.
    for (int j = 0; j < i; ++j) s -= at(r, m, j, i) * y[j];
    y[i] = s / at(r, m, i, i);
  }
}

void apply_row_swaps(const int32_t* piv, double* a, int m, int n) {
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < m; ++r) std::swap(at(a, m, r, c), at(a, m, piv[r], c));
}

void apply_row_swaps_reverse(const int32_t* piv, double* a, int m, int n) {
  // Here n is the column length, so blocks of n consecutive doubles are exchanged. Going from last
  // to first undoes swaps made in ascending order.
  for (int r = m - 1; r >= 0; --r) swap_columns(a, n, r, piv[r]);
}

void apply_column_swaps(const int32_t* piv, double* a, int m, int n) {
  for (int i = 0; i < n; ++i) swap_columns(a, m, i, piv[i]);
}

/* ------------------------- heat flux vectors ------------------------- */

namespace {

double solid_temperature(const CV* cell) { return cell->U[SOLID_TEMPERATURE_SLOT]; }

// Heat flow of an a-face along its axis (W): 0 for a face that does not
// conduct inside one region.
double aface_heat_flow(const FACE_A* face) {
  if (!aface_conducts_inside(face)) return 0.0;
  // Positive when heat flows from cv0 to cv1.
  return aface_two_point_conductance(face) * (solid_temperature(face->cv0) - solid_temperature(face->cv1));
}

bool valid_solid(const CV* cell) { return cell != nullptr && cell->id >= 0 && cell->is_solid(); }

}  // namespace

int calc_cell_heat_flux(const CV* cell, double q[3], CLSWorkspace*) {
  q[0] = q[1] = q[2] = 0.0;
  if (!valid_solid(cell)) return 0;
  double S[3] = {0.0, 0.0, 0.0}, A[3] = {0.0, 0.0, 0.0};
  for (int f = 0; f < cell->n_fa(); ++f) {
    const FACE_A* face = cell->fa[f];
    const int a = face->get_axis();
    S[a] += aface_heat_flow(face);
    A[a] += face->get_area();
  }
  // The boundary flux values of the w-faces come with the results-side
  // boundary fluxes; until they exist the w-faces add nothing.
  for (int a = 0; a < 3; ++a) q[a] = S[a] != 0.0 && A[a] != 0.0 ? S[a] / A[a] : S[a];
  return 1;
}

double calc_solid_heat_imbalance(const CV* cell) {
  if (!valid_solid(cell)) return 0.0;
  double sum = 0.0;
  for (int f = 0; f < cell->n_fa(); ++f) {
    const FACE_A* face = cell->fa[f];
    const double F = aface_heat_flow(face);
    // Flow leaving the cell counts as positive. Skipping zero flows also avoids dividing by the
    // conductivity of a face that does not conduct.
    if (F != 0.0) sum += (face->cv0 == cell ? 1.0 : -1.0) * F / lambda_aface(face);
  }
  return std::fabs(sum);
}

void calc_solid_heat_fluxes() {
  if (nSCV <= 0 || RunState.iteration == 0) return;
  const int32_t values = 3 * nSCV;
  // A changed number of solid cells forces a new array; the next test relies on m_free having
  // cleared the pointer.
  if (Heat_flux_U != nullptr && nHeat_flux_U != values) m_free(&Heat_flux_U);
  if (Heat_flux_U == nullptr) {
    // Reset first so that a failed allocation leaves the count at 0.
    nHeat_flux_U = 0;
    if (!m_alloc_array_8(static_cast<uint32_t>(values), &Heat_flux_U, mem__c_q_vect__Heat_flux_U)) return;
    nHeat_flux_U = values;
  }
  CLSWorkspace ws;
  for (int32_t i = 0; i < nSCV; ++i) {
    // Caught per cell, so one failure is logged and the remaining cells are still computed.
    try {
      calc_cell_heat_flux(pSCV[i], Heat_flux_U + 3 * i, &ws);
    } catch (const std::exception&) {
      slv_printf("ERROR: assertion occured in heat fluxes calculation(ncv=%d) %s(%d)\n", i,
                 "source/SOLVER/solver/c_q_vect", __LINE__);
    }
  }
}
