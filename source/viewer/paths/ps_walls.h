// Particle paths at walls and boundaries: after every step of a particle
// path the new point is tested against the walls. A massless tracer that
// got behind a wall is put back onto it; an inertial particle hits the
// wall, erodes it and is reflected (ideally or with restitution) or
// stopped, by the wall condition of the face it hit; a point on a symmetry
// plane of the domain has its velocity mirrored. Paths that start or end
// at a wall face add to its accumulation.
//
// A path keeps what it did to the wall faces in its own list
// (PS_PATH::wall_contributions); nothing shared is written while paths are
// traced. MergeWallContributions adds a path's list to the study's
// per-wall-face arrays; the run merges the paths of a batch in path order,
// so the arrays come out the same for any number of workers.
#pragma once

#include <cstdint>

#include "common/results/particle_records.h"

struct FACE_W;
struct SParticleTrace;
struct TRAJ_POINT;

// After the step P -> Q with the new velocity and temperature: 1 to go on
// (Q, velocity and temperature possibly replaced), 0 when the path stops
// (the stop code set in the path).
int32_t ParticleWallCheck(SParticleTrace* trace, TRAJ_POINT* P, TRAJ_POINT* Q, double velocity[3],
                          double* temperature);
// An inertial particle whose new point Q lies behind a wall at the wall
// point W, with the wall's outward normal N (null: from the mesh wall face
// or from Q - W): records the erosion, then reflects the particle (1, Q
// moved back onto the wall side) or stops it (0 with code 6, or 5 when Q
// then lies in no cell).
int32_t ParticleWallCollision(SParticleTrace* trace, TRAJ_POINT* P, TRAJ_POINT* Q, const double wall[3],
                              const double* normal, double velocity[3], double* temperature);
// The accumulation of a path's start (code 1, add false: subtracted) or
// end (its stop code, add true) at the wall face `face` of the point's
// control volume: recorded in the path's contributions when the options
// carry an accumulation array, the face exists and the code is 1, 5, 6, 12
// or 15.
void AccumulateParticleEnd(int32_t code, const FACE_W* face, const FP_START& start, const PS_OPTIONS& options,
                           double temperature, bool add, PS_PATH* path);
// Adds the path's contributions to the options' per-wall-face arrays, in
// the order they were made, under the erosion and accumulation locks. A
// contribution whose face lies outside 0 .. wall_face_count - 1 is skipped;
// the result is the number skipped.
int32_t MergeWallContributions(const PS_OPTIONS& options, PS_PATH* path);
