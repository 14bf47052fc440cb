// The particle-study run: the wall conditions of the run (one table per
// library instance, looked up by the wall collisions while the paths are
// traced) and the run itself.
#pragma once

#include <cstdint>

#include "viewer/particle_records.h"

// The table of the current run; it outlives the run until the next run
// builds a new one or results are loaded again.
extern PS_WALL_TABLE g_wall_conditions;

// The condition of wall face `face`: null without conditions; the first
// when no face was marked (or the face lies beyond the marks); else the
// face's own.
const PS_WALL_CONDITION* WallConditionOfFace(int32_t face);
// Empties the table (library start-up).
void ResetWallConditions();
// Destroys the table (results loaded again).
void FreeWallConditions();
