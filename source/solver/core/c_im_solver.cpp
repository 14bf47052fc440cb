/*
 * Assembles a pressure Laplacian over the fluid cells, one matrix row per cell, and measures how
 * open the sides of a cell are. For each row the builder clears the entries, adds the face
 * couplings, adds the openings that fix a pressure, and finally raises the diagonal. That order
 * matters because the additions accumulate and the last step compares finished entries.
 */
#include "solver/core/c_im_solver.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/c_bc.h"
#include "solver/core/c_init_cond.h"
#include "solver/core/c_matrix.h"
#include "solver/core/c_subdom.h"

namespace {

// Adds `value` to the first entry of row i whose column is `column`.
void add_to_entry(int32_t i, int32_t column, double value) {
  // A column that is not in the row's structure is passed over without any change.
  for (uint16_t k = 0; k < kB[i]; ++k)
    if (jB[i][k] == column) {
      MatB[i][k] += value;
      return;
    }
}

void unit_row(int32_t i) {
  for (uint16_t k = 0; k < kB[i]; ++k) MatB[i][k] = k == kDB[i] ? 1.0 : 0.0;
}

// S/d per a-face of the cell, d the mean of the two brick sizes along the
// face's axis.
void add_face_couplings(const CV* cv) {
  for (int side = 0; side < 6; ++side)
    for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* far = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      const int axis = side / 2;
      // Area 2 between sizes 1 and 3 gives 2 / 2 = 1: -1 for the neighbour and +1 on the diagonal.
      // Only this cell's row is written; the neighbour adds the same coefficient when its own row
      // is built.
      const double coef = fa->get_area() / ((cv->brick->get_size(axis) + far->brick->get_size(axis)) / 2.0);
      add_to_entry(cv->id, far->id, -coef);
      add_to_entry(cv->id, cv->id, coef);
    }
}

void add_fixed_pressures(const CV* cv) {
  double s[3];
  cv->brick->get_sizes(s);
  for (int k = 0; k < cv->n_fw; ++k) {
    const FACE_W* w = cv->fw[k];
    // The current code must be positive, but the choice rests on the set-up code, so openings
    // whose code has since been replaced still count.
    if (fw_WType[w->fid] <= 0 || !is_pressure_fixing_setup(get_fw_setup_code(w->fid))) continue;
    double g = 0.0;
    for (int a = 0; a < 3; ++a) g += std::fabs(w->normal[a]) / s[a];
    g *= w->area;
    add_to_entry(cv->id, cv->id, g);
    // Paired with the diagonal term, this pulls the cell towards the opening's pressure. It
    // accumulates, so a cell may have several such openings.
    rhs[cv->id] += g * fw_U[w->fid][0];
  }
}

void raise_diagonal(int32_t i) {
  double others = 0.0;
  for (uint16_t k = 0; k < kB[i]; ++k)
    if (k != kDB[i]) others += std::fabs(MatB[i][k]);
  if (MatB[i][kDB[i]] < others) MatB[i][kDB[i]] = others;
}

}  // namespace

bool is_pressure_fixing_setup(int32_t code) { return code == 4 || code == 5 || code == 11 || code == 111; }

void open_area_fractions(const CV* cell, double out[6]) {
  for (int side = 0; side < 6; ++side) {
    double open = 0.0;
    for (int k = cell->side_start[side]; k < cell->side_start[side + 1]; ++k) open += cell->fa[k]->get_area();
    out[side] = open / cell->brick->get_side_area(side / 2);
  }
}

int build_init_pressure_matrix(const int32_t* exclude_flags) {
  if (alloc_mem_n_def_B() == 0 || alloc_MatB() == 0) return 0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    for (uint16_t k = 0; k < kB[i]; ++k) MatB[i][k] = 0.0;
    if (cv->subdomain->LC != 0 || exclude_flags[cv->subdomain->index] != 0) {
      unit_row(i);
      continue;
    }
    add_face_couplings(cv);
    add_fixed_pressures(cv);
    raise_diagonal(i);
  }
  return 1;
}
