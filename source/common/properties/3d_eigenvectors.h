// Anisotropic material directions. Solids with anisotropic heat
// conductivity carry principal directions, which the host gives through a
// material condition per geometry, constant or varying with position. This
// module builds the direction data of a geometry, evaluates the directions
// at a point, and prepares lambda_v_projections, a byte per solid/solid
// w-face from the mesh file's copy.
#pragma once

#include <cstdint>

struct IQVProject;
struct IQVMaterialCondition;

struct SDirectionData {
  bool varying = false;
  int32_t count = 0;           // principal directions declared (1 to 4)
  double directions[3][3] = {};  // the constant directions
  double weights[3] = {};      // direction k is reported when weight k is not 0
  IQVMaterialCondition* condition = nullptr;  // one reference
};

// The direction data of geometry g, built on first request and kept in the
// module's map; null when the geometry has none (failures are logged).
SDirectionData* get_direction_data(IQVProject* project, int32_t g);
// The directions at a point: writes up to 3 x 3 doubles and returns their
// number, 0 on failure.
int evaluate_directions(const SDirectionData* data, const double p[3], double* out);
// Builds lambda_v_projections from the mesh file's bytes (one per
// solid/solid face, 255 for none); 1.
int make_lambda_v_projections(const uint8_t* cpt, int32_t cptCount);
// Releases the map with its conditions and the projections (end of run).
void free_direction_data();

// One byte per solid/solid w-face, or null when no face has a projection.
extern uint8_t* lambda_v_projections;
