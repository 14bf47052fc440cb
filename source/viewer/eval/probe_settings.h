// The settings of the probe on a triangle, set one at a time through
// set_mode_and_params before the probe runs, and the mesh measures the
// evaluations take their tolerances from, computed after every load.
// Module state of the library instance.
#pragma once

#include <cstdint>

class CVisualizationParameter;

struct SProbeSettings {
  int32_t kind = 0;             // 0 polygon probe, 1 vector grid in a plane, 2 projected polygon probe
  double grid_step = 0.0;       // 0: no grid
  double origin[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};     // unnormalised
  double direction[3] = {0, 0, 0};  // the plane's first axis, normalised
  int32_t grid_variant = 0;     // nonzero: the adaptive grid
  CVisualizationParameter* colour = nullptr;  // counted reference, or null
  CVisualizationParameter* vector = nullptr;  // counted reference, or null
  // Modes 1 and 10 carry values that no evaluation reads; they are kept.
  int32_t mode1_value = 0;
  float mode10_value = 0.0f;
};
extern SProbeSettings ProbeSettings;

// The measures of the loaded mesh: per axis the smallest base cell times
// 1.1920928955078125e-07, and the length of the base grid's diagonal.
struct SMeshMeasures {
  double tolerance[3] = {0, 0, 0};
  float domain_diagonal = 0.0f;
};
extern SMeshMeasures MeshMeasures;

// Called after every load of a field; also drops the polygon probe's
// surface records of the field before.
void compute_mesh_tolerances();
// Drops the parameter references, clears the settings and frees the
// polygon probe's surface records (unload, tests).
void probe_settings_reset();

extern "C" void set_mode_and_params(int32_t mode, void* params);
