// The coefficients of the pressure-correction equation: the rows of the
// pressure matrix over structure B (lower neighbours in reverse order, the
// diagonal, upper neighbours; off-diagonals negated), the per-subdomain
// mean of its diagonal, the mass sources of the openings, and the class of
// a cell's w-face in the equation: 0 no term, 1 fixed pressure, 2 an
// opening with its own coefficient.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/mesh/3d_hd.h"

struct CV;
struct FACE_W;

// The density of each fluid cell (pFCV order) that the pressure equation
// uses; set by the flow numerics before the coefficients are made.
extern double* PressureDensity;
// PressureDensity from the cells' current densities (state value 4); 0
// after a message when the array was not made for this mesh.
int set_pressure_densities();
// Per fluid subdomain: the mean diagonal of the pressure equation, made by
// calc_subdomain_pressure_diag.
extern double* ref_MatB;

int classify_pressure_wface(const CV* cell, const FACE_W* w);

// Calls visit(lower, face, neighbour, axis) for every a-face of the cell,
// axis by axis, the lower side before the upper one.
template <class Visit>
void for_each_a_face_neighbour(const CV* cv, Visit visit) {
  for (int side = 0; side < 6; ++side)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      visit(side % 2 == 0, fa, fa->cv0 == cv ? fa->cv1 : fa->cv0, side / 2);
    }
}

// for_each_a_face_neighbour for one axis, with the two cells' sizes along
// it: visit(lower, face, neighbour, axis, neighbour's size, own size).
template <int kAxis, class Visit>
[[gnu::always_inline]] inline void for_each_axis_neighbour_with_sizes(const CV* cv, int32_t max_level, Visit& visit) {
  const double* const h = xsl.H[kAxis];
  const double own = cv->brick->size_on(kAxis, h, max_level);
  for (int side = 2 * kAxis; side < 2 * kAxis + 2; ++side)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* n = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      visit(side == 2 * kAxis, fa, n, kAxis, n->brick->size_on(kAxis, h, max_level), own);
    }
}

// for_each_a_face_neighbour with the sizes of the face's two cells along
// its axis (get_size), the grid lines and the finest level read once per
// axis: visit(lower, face, neighbour, axis, neighbour's size, own size).
template <class Visit>
void for_each_a_face_neighbour_with_sizes(const CV* cv, Visit visit) {
  const int32_t max_level = MaxLevel;
  for_each_axis_neighbour_with_sizes<0>(cv, max_level, visit);
  for_each_axis_neighbour_with_sizes<1>(cv, max_level, visit);
  for_each_axis_neighbour_with_sizes<2>(cv, max_level, visit);
}

// The terms of one row of a pressure matrix over structure B: the face
// coefficients with their neighbour cells, lower neighbours in the order
// found, and the diagonal (the coefficients' sum plus the cell's own terms).
// One object serves every row of a matrix: clear() empties it for the
// next row and keeps the lists' storage, so the rows need no allocation.
struct SPressureRowTerms {
  // Room for the neighbours of a cell whose sides are all split (four a-faces
  // per side), so that the lists are made once per matrix.
  SPressureRowTerms() { lower.reserve(16), upper.reserve(16); }
  std::vector<std::pair<double, int32_t>> lower, upper;
  double diagonal = 0.0;
  double coefficients = 0.0;
  // Defined here so that the rows' face loops inline it.
  [[gnu::always_inline]] inline void add(bool is_lower, double coefficient, int32_t column) {
    (is_lower ? lower : upper).push_back({coefficient, column});
    diagonal += coefficient;
    coefficients += coefficient;
  }
  void clear();
};
// The object that the pressure matrices' builders share on the calling
// thread (each thread has its own), cleared: its lists keep their storage
// from row to row, matrix to matrix and step to step.
SPressureRowTerms& shared_pressure_row_terms();
// Writes row i: the negated lower coefficients in reverse order, the
// diagonal (at least the coefficients' sum), the negated upper ones. 1, or
// 0 with a message when the row's columns do not match the terms.
int write_pressure_row(int32_t i, const SPressureRowTerms& t, double* row, const int32_t* columns, uint16_t length,
                       uint16_t diagonal);
// The same without the message: false when the columns do not match.
bool write_pressure_row_quietly(const SPressureRowTerms& t, double* row, const int32_t* columns, uint16_t length,
                                uint16_t diagonal);

// The lowest row of a loop on the solver's threads that failed, so that
// the caller can report the failure the one-thread loop would have stopped
// at.
class CFirstFailedRow {
 public:
  void Fail(int32_t i);
  bool Any() const { return First() != kNone; }
  int32_t First() const { return first_.load(std::memory_order_relaxed); }

 private:
  static constexpr int32_t kNone = INT32_MAX;
  std::atomic<int32_t> first_{kNone};
};

// Fills row i of MatB for every fluid cell, over structure B (jB, kB,
// kDB). 1, or 0 (with a message) when the time step is not positive, a
// compressible cell's density is not positive, or a row does not match
// the cell's a-faces.
int fill_MatB_rows(double** MatB, int32_t** jB, const uint16_t* kB, const uint16_t* kDB);

// Builds structure B and MatB (when absent) and fills the rows. With
// `with_subdomains` the fix cell of every subdomain flagged in
// Neumann_Subdom is then pinned (its fix table is found first when absent).
// 1, or 0.
int fill_MatB(int with_subdomains);

// The terms that fix the pressure level of a cell's subdomain, in the units
// of the mean diagonal ref_MatB: the compressibility term (1/c^2) V/dt/R of
// fluid cell i (0 when it cannot divide), and the term of a w-face of the
// cell by its class (0 for walls and class 0).
double pressure_compressibility_term(int32_t i);
double pressure_wface_level_term(const CV* cell, const FACE_W* w);

void calc_subdomain_pressure_diag();
void calc_opening_mass_sources();
