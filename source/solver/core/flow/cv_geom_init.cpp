#include "solver/core/flow/cv_geom_init.h"

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/properties/3d_eigenvectors.h"
#include "common/properties/v_lambda_s.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"

int32_t nSCV_excluded = 0;

namespace {

// Resistances above this stop the heat altogether.
constexpr double kInsulating = 1e20;

// The least area times conductivity that passes heat.
double conduction_threshold(bool directional) { return directional ? 1e-16 : 1e-40; }

// The last number given by the latest walk.
int32_t g_last_number = -1;

// Gives `cv` the next number of the walk's table.
int number_cell(CV* cv, SNumberingWalk* walk) {
  if (walk->last + 1 >= walk->limit) {
    slv_printf("Error in set_nCell_mg(): more cells than the %d numbered\n", walk->limit);
    return 0;
  }
  walk->table[++walk->last] = cv;
  cv->id = walk->last;
  return 1;
}

// Gives the next numbers to the fluid volumes of a leaf, in their order
// inside the brick.
int number_fluid_leaf(BRICK* brick, SNumberingWalk* walk) {
  for (int16_t k = 0; k < brick->n_fluid; ++k)
    if (number_cell(&brick->cv[k], walk) == 0) return 0;
  return 1;
}

// The solid volumes of a leaf (after its fluid ones): a conducting one gets
// the next number, any other id -1.
int number_solid_leaf(BRICK* brick, SNumberingWalk* walk) {
  for (int16_t k = brick->n_fluid; k < brick->n_cv; ++k) {
    CV* cv = &brick->cv[k];
    if (solid_cv_conducts(cv)) {
      if (number_cell(cv, walk) == 0) return 0;
    } else {
      cv->id = -1;
      ++nSCV_excluded;
    }
  }
  return 1;
}

bool side_passes_heat(const FACE_W* face, int32_t side) {
  double lambda[3];
  double dirs[3][3];
  int32_t count = 0;
  const bool directional = calc_side_lambda_s(face, side, lambda, &count, dirs) != 0;
  if (directional && lambda_v_projections != nullptr) {
    const int32_t ss = face_number_in(Face_ss.fid_map, face);
    if (ss >= 0 && lambda_v_projections[ss] == 0) return false;
  }
  return face->area * lambda_wface(face, side) >= conduction_threshold(directional);
}

}  // namespace

int solid_wface_conducts(const FACE_W* face) {
  if (get_face_thermal_resistance(face) > kInsulating) return 0;
  return side_passes_heat(face, 0) && side_passes_heat(face, 1) ? 1 : 0;
}

bool solid_cv_conducts(const CV* cv) {
  for (int f = 0; f < cv->n_fa(); ++f)
    if (solid_aface_conducts(cv->fa[f])) return true;
  for (int f = 0; f < cv->n_fw; ++f)
    if (cv->fw[f]->is_type_b() && solid_wface_conducts(cv->fw[f])) return true;
  return false;
}

int solid_wface_link(const FACE_W* face) { return face->is_type_b_two_cv() ? solid_wface_conducts(face) : 0; }

int solid_aface_conducts(const FACE_A* face) {
  // A face that kept one side (its other cv is not solved) passes nothing.
  if (face->cv0 == nullptr || face->cv1 == nullptr) return 0;
  double lambda[3];
  double dirs[3][3];
  int32_t count = 0;
  const bool directional = calc_cv_lambda_s(face->cv0, lambda, &count, dirs) != 0;
  return kept_fa_area(face) * lambda_aface(face) >= conduction_threshold(directional) ? 1 : 0;
}

int set_nCell_mg(BRICK* brick, SNumberingWalk* walk, int mode, int* depth) {
  if (mode != NUMBER_FLUID && mode != NUMBER_SOLID) {
    slv_printf("Error in set_nCell_mg(): invalid value of T\n");
    return 0;
  }
  if (brick->is_leaf()) return mode == NUMBER_FLUID ? number_fluid_leaf(brick, walk) : number_solid_leaf(brick, walk);
  ++*depth;
  int ok = 1;
  for (int c = 0; c < 8 && ok != 0; ++c) ok = set_nCell_mg(&brick->next[c], walk, mode, depth);
  --*depth;
  return ok;
}

int numerate_base_grid(int mode) {
  SNumberingWalk walk;
  walk.table = mode == NUMBER_SOLID ? pSCV : pFCV;
  walk.limit = mode == NUMBER_SOLID ? nSCV : nFCV;
  int ok = 1;
  walk_base_grid_octree([&](BRICK* base, uint64_t) {
    if (ok == 0) return;
    sw_check_pause_stop();  // waits while paused; the walk always completes
    int depth = 0;
    ok = set_nCell_mg(base, &walk, mode, &depth);
  });
  g_last_number = walk.last;
  return ok;
}

int numerate_fluid_cvs() {
  if (SolidOnlyRun == 0) {
    CellTable = nullptr, nCellTable = 0;
    m_free(&pFCV);
    if (m_alloc_array_8(static_cast<uint32_t>(nFCV > 0 ? nFCV : 0), &pFCV, mem__cv_geom_init__pFCV) == 0)
      return 0;
    if (numerate_base_grid(NUMBER_FLUID) == 0) return 0;
    // The per-cell property stores and the face averages look the fluid
    // cells up by their number.
    CellTable = pFCV, nCellTable = nFCV;
  }
  slv_printf("\nNumerate fluid cv's:");
  slv_printf(" %ld control volumes\n", static_cast<long>(nFCV));
  return 1;
}

int numerate_solid_cvs() {
  m_free(&pSCV);
  if (m_alloc_array_8(static_cast<uint32_t>(nSCV > 0 ? nSCV : 0), &pSCV, mem__cv_geom_init__pSCV) == 0) return 0;
  nSCV_excluded = 0;
  if (numerate_base_grid(NUMBER_SOLID) == 0) return 0;
  nSCV = g_last_number + 1;
  return 1;
}
