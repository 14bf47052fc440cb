// What a loaded particle study offers the rest of the results library:
// its particle values and wall quantities as visualization parameters, the
// wall quantities as flow-parameter evaluators on wall faces, its entries
// and the particles crossing a surface for the surface parameters, and the
// trajectory tables handed to the post-processor (particle values read from
// the study's file, flow fields evaluated along the path).
//
// Locking: the functions taking a study or the manager read a loaded study
// and expect the caller to hold StudyLock (shared at least); the evaluators
// and the range answer below take it themselves.
#pragma once

#include <cstdint>
#include <string>

#include "common/flowpar/fpar_catalogue.h"
#include "common/results/particle_records.h"
#include "viewer/particle_study_api.h"

class CParticleStudySolver;
class CParticleStudyManager;
class CVisualizationParameters;
struct FPAR_RESULTS;
struct SFpInfo;

// The five wall quantities, in the order of the per-injection keys.
inline constexpr int32_t PS_WALL_QUANTITIES = 5;
extern const SFparDesc StudyWallQuantityRows[PS_WALL_QUANTITIES];
// The catalogue flag of particle values and wall quantities.
inline constexpr uint32_t PS_PARTICLE_FLAG = 0x400000;

// Puts the study's particle values (and, in support mode, its wall
// quantities in total and per injection) into the set.
void RegisterStudyParameters(CParticleStudySolver* study, CVisualizationParameters* set);
// Removes every key the study may have registered, registered or not.
void UnregisterStudyParameters(CParticleStudySolver* study, CVisualizationParameters* set);

// The wall quantity of row `row` (0..4) at the query's wall face, for the
// query's injection (component) or summed over the injections (component
// -1); 0 without an active study, a wall face of the accepted kinds, or a
// face or injection inside the arrays.
double WallQuantityValue(int32_t row, const SFpInfo* query);

// The range of the study's particle value `key`; 1 with it, 0 (and 0, 0)
// when the study does not carry it or saw no value.
int32_t GetParticleValueRange(const CParticleStudySolver* study, const std::wstring& key, double* minimum,
                              double* maximum);
// The same for the manager's active study, under the study lock.
int32_t ActiveStudyValueRange(const std::wstring& key, double* minimum, double* maximum);

// The study's entries of the surface parameters (surface side), by the
// lists it has results in; nothing without an active study.
void AddStudySurfaceEntries(CParticleStudyManager* manager, FPAR_RESULTS* entries);
// The particles crossing the surface made of the faces whose flag is not 1
// (face f hands over triangle_counts[f] triangles, nine floats each, in
// face_triangles[f]); adds the mass flow (243) and the count (174) per
// injection and in total. 1, or 0 without an active study or without the
// X, Y and Z coordinates among its values.
int32_t AddSurfaceCrossings(CParticleStudyManager* manager, FPAR_RESULTS* entries, const int32_t* face_flags,
                            int32_t face_count, const float* const* face_triangles, const int32_t* triangle_counts);

// The table of trajectory `record` of the study's current injection with
// its selected columns; null when memory runs out.
PS_TRAJECTORY_TABLE* BuildTrajectoryTable(CParticleStudySolver* study, const SPsTrajectory& record);

// The flow field `key` at n points into `out` (zeros where it cannot be
// had: no parameter, a particle value or wall quantity, a point in no
// cell). A vector field gives its length.
void EvaluateFieldAtPoints(const double* x, const double* y, const double* z, int32_t n, const std::u16string& key,
                           double* out);

// ---- the entry-list operations the study uses ----
// The entry of (id, injection index; -1 the total) on the surface side.
struct FPAR_ITEM;
FPAR_ITEM* FindSurfaceEntry(FPAR_RESULTS* entries, int32_t id, int32_t injection);
// Adds `value` with the surface's area and a weight through the entry's
// own accumulation.
void AccumulateSurfaceEntry(FPAR_ITEM* entry, double value, double area, double weight);
