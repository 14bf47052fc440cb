// The radiation of a run over the mesh: the ray walk from cell to cell,
// the ray sets of a scope, the clusters, the radiative properties of faces
// and surroundings, and the drivers the main loop calls.
#pragma once

#include <cstdint>

#include "solver/core/models/radiation/v_radiation_data.h"

// ---- ray walk ----
enum class ERayEnd { Hit, Escaped, Bad };
struct SRayEnd {
  ERayEnd kind = ERayEnd::Bad;
  int32_t face = -1;  // radiating index of the face hit
  int32_t steps = 0;  // cells the walk went through
};
// The most cell steps one ray may take: a walk that goes on longer (a
// periodic axis without walls, a grazing ray between mirrors) is bad.
int32_t rad_ray_step_cap();
// Walks a ray from point `start` on radiating face `from` along `dir`
// through the cells until it hits a radiating face, escapes or goes bad;
// reflect faces of the scope and symmetry sides of the domain mirror it.
SRayEnd walk_ray(const CRadSolverData& data, const CRadScope& scope, const FACE_W* from, const double start[3],
                 const double dir[3], int32_t stepCap);
// One ray of weight w from radiating face `face` (its cluster the source):
// counted as traced (and bad), recorded in the rows unless it is a solar
// ray (weight -1). Returns the end.
SRayEnd TraceRay(CRadSolverData& data, CRadScope& scope, int32_t face, const double start[3], const double dir[3], double w);

// ---- ray sets ----
// The angular tables of levels 0 to 2.
void SetupAngles(const CRadSolverData& data, CRadScope& scope);
// One ray set of every cluster; solar rays when asked. Logs the bad rays.
void TraceRays(CRadSolverData& data, CRadScope& scope, bool withSolar);
// New directions and values of the sun and the solar sources, their solar
// rows traced again; a source that went off leaves its column empty and
// ends the rebuild.
void RebuildSolar(CRadSolverData& data, CRadScope& scope);
// The start point of a ray from a face: its centre on a brick's axis
// planes, else a point drawn on the chord of its brick along the face.
void ray_start_point(const FACE_W* face, const double tangent[3], double u, double start[3]);

// Levels of the real clusters from the last radiosity, then a new ray set
// without solar rays.
void SetRefinementLevels(CRadSolverData& data, CRadScope& scope);
// Clusters whose radiosity, row or size looks wrong next to their
// neighbours share their rows with their largest neighbour facing their
// way; whether any did.
bool FilterBadClusters(CRadSolverData& data, CRadScope& scope);

// ---- clusters ----
// Clusters of one scope; 0 when it has no receiving surfaces.
int BuildClusters(CRadSolverData& data, CRadScope& scope);

// Temperature, emissivity and emission of every cluster of the scope: the
// real ones from their faces, the surroundings as they were built.
void UpdateClusterEmission(CRadSolverData& data, CRadScope& scope);

// ---- properties ----
// The radiative properties of a face (code, emissivity, reflectivity,
// absorptivity, temperature); 0 when its radiation entry lost its medium.
int get_face_rad_properties(const FACE_W* face, SRadFaceProps* props);
// The environment of the project: code 1 (black-body environment) with its
// emissivity and temperature, else code 3.
void get_outer_rad_properties(int32_t* code, double* emissivity, double* temperature);
// The sun and solar source i: code 5 with emissivity 1 and the temperature
// of the intensity at the current time, or code 3 and zeros when off.
void get_sun(int32_t* code, double* emissivity, double* temperature, double direction[3], bool* timeDependent);
int32_t solar_source_count();
// The sun (level RAD_SUN_LEVEL) or solar source `level` of a solar cluster
// now: its code, emissivity, temperature and direction.
int32_t get_solar_of_level(uint8_t level, double* emissivity, double* temperature, double direction[3]);
void get_solar_source(int32_t i, int32_t* code, double* emissivity, double* temperature, double direction[3],
                      bool* timeDependent);
