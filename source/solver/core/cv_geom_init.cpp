/*
 * Numbers the fluid cells by walking the base grid and each brick's octree, filling pFCV so that
 * pFCV[i]->id equals i. numerate_fluid_cvs allocates the table, numerate_base_grid runs the walk,
 * and set_nCell_mg recurses to the leaves with one shared SNumberingWalk. A failure is handed up
 * as 0.
 */
#include "solver/core/cv_geom_init.h"

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_subdom.h"

namespace {

// Gives the next numbers to the fluid volumes of a leaf, in their order
// inside the brick.
int number_fluid_leaf(BRICK* brick, SNumberingWalk* walk) {
  for (int16_t k = 0; k < brick->n_fluid; ++k) {
    // last is the index given out latest, so the next one is checked against the table size before
    // anything is written.
    if (walk->last + 1 >= walk->limit) {
      slv_printf("Error in set_nCell_mg(): more cells than the %d numbered\n", walk->limit);
      return 0;
    }
    CV* cv = &brick->cv[k];
    walk->table[++walk->last] = cv;
    cv->id = walk->last;
  }
  return 1;
}

}  // namespace

int set_nCell_mg(BRICK* brick, SNumberingWalk* walk, int mode, int* depth) {
  if (mode != NUMBER_FLUID) {
    slv_printf("Error in set_nCell_mg(): invalid value of T\n");
    return 0;
  }
  if (brick->is_leaf()) return number_fluid_leaf(brick, walk);
  ++*depth;
  int ok = 1;
  for (int c = 0; c < 8 && ok != 0; ++c) ok = set_nCell_mg(&brick->next[c], walk, mode, depth);
  --*depth;
  return ok;
}

int numerate_base_grid(int mode) {
  SNumberingWalk walk;
  walk.table = pFCV;
  walk.limit = nFCV;
  int ok = 1;
  walk_base_grid_octree([&](BRICK* base, uint64_t) {
    // The walk cannot be left early, so after a failure the remaining base cells are passed over.
    if (ok == 0) return;
    sw_check_pause_stop();  // waits while paused; the walk always completes
    int depth = 0;
    ok = set_nCell_mg(base, &walk, mode, &depth);
  });
  return ok;
}

int numerate_fluid_cvs() {
  if (SolidOnlyRun == 0) {
    m_free(&pFCV);
    if (m_alloc_array_8(static_cast<uint32_t>(nFCV > 0 ? nFCV : 0), &pFCV, mem__cv_geom_init__pFCV) == 0)
      return 0;
    if (numerate_base_grid(NUMBER_FLUID) == 0) return 0;
  }
  slv_printf("\nNumerate fluid cv's:");
  slv_printf(" %ld control volumes\n", static_cast<long>(nFCV));
  return 1;
}
