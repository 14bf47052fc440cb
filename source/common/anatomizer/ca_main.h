// The anatomizer's instance and entry points: create it before a topology
// collection or a cv matcher's life, run it on bricks, free it at the end.
//
// The instance is shared: a cv matcher may create and free it while a
// topology build holds it, so creation and freeing keep a use count and
// only the last free releases it.
#pragma once

#include <cstdint>

#include "common/anatomizer/ca_c_brickanatomizer.h"

struct BRICK;

extern "C" {
void anatomizer_create_instance();
void anatomizer_free_instance();
// Anatomizes the brick with the topology options, stores the result in its
// slot and writes the status into its status byte; the status (-1 solid,
// 0 fluid, 1 cut, 2 cut through corrected crossings), or -3 when no
// instance exists or the run ran out of memory.
int32_t anatomizer_run_on_brick(BRICK* brick, int32_t* merge_request, SAnatomStat* stat);
}

// The module-wide scratch polygon (points of 3 doubles) and its capacity.
extern double* pAnatomPolygon;
extern int32_t nAnatomPolygon;
