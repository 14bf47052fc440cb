// The particle-study run: the wall conditions of the run (one table per
// library instance, looked up by the wall collisions while the paths are
// traced) and the run itself.
#pragma once

#include <cstdint>

#include "common/results/particle_records.h"

class CParticleStudySolver;
struct IParticleStudyFeature;
struct PS_RUN;

// The table of the current run, built when the run starts and emptied when
// it ends (and when results are loaded again): nothing else reads it.
extern PS_WALL_TABLE g_wall_conditions;

// The condition of wall face `face`: null without conditions; the first
// when no face was marked (or the face lies beyond the marks); else the
// face's own.
const PS_WALL_CONDITION* WallConditionOfFace(int32_t face);
// Empties the table (library start-up).
void ResetWallConditions();
// Destroys the table (results loaded again).
void FreeWallConditions();

// The most wall conditions a run takes: a wall face keeps its condition
// as a 16-bit index.
inline constexpr size_t kMaxWallConditions = 65535;

// Rebuilds `table` from the feature's wall conditions and face groups: a
// wall face cut from a model face of a group takes the group's first
// condition. 1 built; 0 without the project, without the lists, or with
// more conditions than a face index holds (with a message).
int32_t BuildWallConditions(PS_WALL_TABLE* table, IParticleStudyFeature* feature);

// Fills the run's options from the study's feature (limits, walls, region,
// erosion model, gravity, the particle values carried, the wanted wall
// results), gives the study `injection_count` zeroed wall arrays of each
// wanted kind and opens the run-time flow-path file when the feature asks
// for one. 1, or 0 when a wall array cannot be allocated.
int32_t ConfigureParticleRun(CParticleStudySolver* study, PS_RUN* run, int32_t injection_count);

// Computes every particle path of the study's bound feature: writes block
// 7 of the study's results file (write_stream) batch by batch, fills the
// study's particle values, injections, trajectory records and wall arrays,
// and writes the run-time flow-path file when the feature asks for it.
// 1 when every injection was computed or skipped, 0 on failure.
int32_t RunParticleStudy(CParticleStudySolver* study);
